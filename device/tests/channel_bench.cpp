// Apply and raw requests through the device channel to the virtual mouse,
// which runs as its own process on a scratch state root.
//
// BM_ApplyToVirtualMouse: one whole Apply with the pauses the sequence
// mandates; the figure is the ratio of wall time to the sum of those pauses
// (1.0 would mean the requests themselves cost nothing).
// BM_RawRequests: requests per second without pauses, each opening and
// closing the device name as the channel does, and on one handle kept open.
#include "device/apply_sequence.h"
#include "device/device_channel.h"
#include "platform/device_io.h"
#include "profile/factory_defaults.h"
#include "testing/run_program.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// The virtual mouse, plugged for the whole run.
class Mouse {
public:
    Mouse() { run({"plug", "--daemon", "--serve-always"}); }
    ~Mouse() { run({"unplug"}); }
    std::filesystem::path root() const { return tmp_.locations().stateRoot; }

private:
    void run(const std::vector<std::string>& args) {
        velkoran::testing::runProgram(VIRTUAL_MOUSE, args, tmp_);
    }
    velkoran::testing::TempRoot tmp_;
};

Mouse& mouse() {
    static Mouse m;
    return m;
}

// Five macros of 128 actions on the buttons of a profile: the most a slot
// can carry, 22 requests for the whole Apply.
std::unique_ptr<TMOUSEPROFILEINFO> profile(bool fullOfMacros) {
    auto p = std::make_unique<TMOUSEPROFILEINFO>();
    const std::vector<uint8_t> bytes = FactoryProfileBytes();
    std::memcpy(p.get(), bytes.data(), std::min(bytes.size(), sizeof *p));
    if (!fullOfMacros)
        return p;
    TMACROKEYINFOLIST& list = p->MacroKeyInfoList;
    list.nMacroInfoCount = 5;
    for (int m = 0; m < 5; ++m) {
        TMACROKEYINFO& macro = list.MacroInfos[m];
        macro = TMACROKEYINFO{};
        macro.nMacroIndex = uint16_t(m);
        macro.MacroListCount = 128;
        for (int j = 0; j < 128; ++j)
            macro.MacroList[j] = {4, uint16_t(j % 2), uint8_t('A' + (j / 2 + m) % 26), 0};
        TBUTTONFUNCINFO& button = p->ConfigInfo.ButtonFuncInfo[3 + m];
        button.FunctionType = 17;
        button.FunctionGroup = 4;
        button.MacroKey = macro;
    }
    return p;
}

void BM_ApplyToVirtualMouse(benchmark::State& state) {
    TDeviceFileChannel channel(mouse().root(), u"usbqvrt00001");
    if (!channel.IsDeviceExist()) {
        state.SkipWithError("the virtual mouse does not serve its device name");
        return;
    }
    const auto p = profile(state.range(0) != 0);
    TApplyDeviceInput input;
    input.EditedProfile = p.get();
    input.SlotProfiles[0] = p.get();
    input.SlotProfiles[1] = p.get();
    const TDeviceRequestPlan plan = BuildApplyRequests(input);
    double pauses = 0;
    for (const TDeviceStep& step : plan.steps())
        pauses += step.IsPause ? step.PauseMilliseconds : 0;
    const auto pause = [](unsigned ms) {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    double wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const TDeviceRunResult result = RunDeviceRequests(channel, plan, pause);
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
        if (!result.ok()) {
            const std::string what =
                DescribeDeviceRequest(result.FailedKind, result.FailedSlot, result.FailedArea);
            state.SkipWithError(what.c_str());
            return;
        }
    }
    const double perApply = wall / double(state.iterations());
    state.counters["requests"] = double(plan.requestCount());
    state.counters["pauses_ms"] = pauses;
    state.counters["wall_ms"] = perApply;
    state.counters["ratio"] = perApply / pauses;
}
BENCHMARK(BM_ApplyToVirtualMouse)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_RawRequests(benchmark::State& state) {
    const bool keepOpen = state.range(0) != 0;
    TDeviceFileChannel channel(mouse().root(), u"usbqvrt00001");
    uint32_t error = 0;
    const auto handle =
        keepOpen
            ? velkoran::platform::DeviceHandle::open(mouse().root(), u"usbqvrt00001", false, error)
            : nullptr;
    const TDeviceRequest request = MakeWriteMemoryRequest("\x01", 1, kAddressActiveSlot);
    for (auto _ : state) {
        TDeviceRequest buffer = request;
        uint32_t result;
        if (keepOpen) {
            uint32_t returned = 0;
            result = handle->control(DeviceCommandCode, &buffer, sizeof buffer, &buffer,
                                     sizeof buffer, returned);
        } else {
            result = channel.DeviceRW(&buffer, sizeof buffer, DeviceCommandCode);
        }
        if (result != 0) {
            state.SkipWithError("a request failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawRequests)->Arg(0)->Arg(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
