// Building the device images and the whole Apply request list for two
// profiles that use the most macro data the mouse can hold: five macros of
// 128 actions on the buttons of each.
#include "device/apply_sequence.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Builds a profile at the macro limit: five macros of 128 actions each, which is 384 bytes per
// area at three bytes an entry, placed on stored buttons 3 to 7 with function 17 and group 4.
// Every third action is a delay of 15 + j + seed, so seeds 0 and 1 give the two slots different
// macro bytes. The other actions alternate key down (j % 3 == 0) and key up on letters.
std::unique_ptr<TMOUSEPROFILEINFO> fullProfile(int seed) {
    auto p = std::make_unique<TMOUSEPROFILEINFO>();
    TMOUSECONFIGINFO& c = p->ConfigInfo;
    c.ButtonCount = 11;
    c.ReportRate = 1000;
    c.CPILevel = 4;
    for (int i = 0; i < 4; ++i)
        c.CPIState[i] = {static_cast<uint16_t>(800 * (i + 1)), static_cast<uint16_t>(800 * (i + 1)),
                         1};
    c.LEDConfig = {255, 0, 0, 1, 1, 5};
    TMACROKEYINFOLIST& list = p->MacroKeyInfoList;
    list.nMacroInfoCount = 5;
    for (int m = 0; m < 5; ++m) {
        TMACROKEYINFO& macro = list.MacroInfos[m];
        macro.nMacroIndex = static_cast<uint16_t>(m);
        macro.MacroListCount = 128;
        for (int j = 0; j < 128; ++j) {
            // Key down and up of letters, with delays between them.
            if (j % 3 == 2)
                macro.MacroList[j] = {6, 0, static_cast<uint8_t>(15 + j + seed), 0};
            else
                macro.MacroList[j] = {4, static_cast<uint16_t>(j % 3 == 0),
                                      static_cast<uint8_t>('A' + (j + m) % 26), 0};
        }
        TBUTTONFUNCINFO& button = c.ButtonFuncInfo[3 + m];
        button.FunctionType = 17;
        button.FunctionGroup = 4;
        button.MacroKey = macro;
    }
    for (int b = 0; b < 3; ++b)
        c.ButtonFuncInfo[b].FunctionType = b + 1;
    return p;
}

// Times only the encoding of both slot images. The profiles are built once, outside the timed
// loop, and DoNotOptimize keeps the images from being discarded.
void BM_BuildBothSlotImages(benchmark::State& state) {
    const auto first = fullProfile(0);
    const auto second = fullProfile(1);
    for (auto _ : state) {
        TSlotDeviceImage a = BuildSlotImage(*first);
        TSlotDeviceImage b = BuildSlotImage(*second);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_BuildBothSlotImages);

void BM_BuildApplyRequests(benchmark::State& state) {
    const auto first = fullProfile(0);
    const auto second = fullProfile(1);
    TApplyDeviceInput input;
    input.EditedProfile = first.get();
    input.SlotProfiles[0] = first.get();
    input.SlotProfiles[1] = second.get();
    for (auto _ : state) {
        TDeviceRequestPlan plan = BuildApplyRequests(input);
        benchmark::DoNotOptimize(plan);
    }
    // One more build after the timed loop reports how many requests the plan holds, without adding
    // to the measured time.
    state.counters["requests"] = static_cast<double>(BuildApplyRequests(input).requestCount());
}
BENCHMARK(BM_BuildApplyRequests);

// Building the list and handing every request to a sink that accepts it.
class NullSink : public TDeviceRequestSink {
public:
    // Takes every request without storing it, so the benchmark times the apply sequence itself
    // rather than any device I/O.
    uint32_t DeviceRW(void* Buffer, uint32_t, uint32_t) override {
        benchmark::DoNotOptimize(Buffer);
        return 0;
    }
};

void BM_ApplyToNullSink(benchmark::State& state) {
    const auto first = fullProfile(0);
    const auto second = fullProfile(1);
    TApplyDeviceInput input;
    input.EditedProfile = first.get();
    input.SlotProfiles[0] = first.get();
    input.SlotProfiles[1] = second.get();
    NullSink sink;
    for (auto _ : state) {
        TApplyDeviceResult result = ApplyDeviceSettings(sink, input, {});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ApplyToNullSink);

} // namespace

BENCHMARK_MAIN();
