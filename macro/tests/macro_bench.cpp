// Costs the macro editor pays on every edit (the error check) and when it
// closes with OK (writing every macro file).
#include "macro/macro_model.h"
#include "macro_test_util.h"
#include "platform/files.h"
#include "testing/temp_root.h"

#include <benchmark/benchmark.h>

using namespace macrotest;

namespace {

TMACROKEYINFO FullMacro() {
    TMACROKEYINFO info{};
    for (int i = 0; i < 128; i += 2) {
        info.MacroList[i] = Down(static_cast<uint8_t>('A' + i % 26));
        info.MacroList[i + 1] = Up(static_cast<uint8_t>('A' + i % 26));
    }
    info.MacroListCount = 128;
    return info;
}

void BM_CheckErrorsOfAFullMacro(benchmark::State& state) {
    auto list = List({FullMacro()});
    TuiMacroClass model(*list);
    // Selecting the macro is what gives CurrentMacroAction an editor to return.
    model.SetMacroListIndex(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.CurrentMacroAction()->CheckErrors());
}
BENCHMARK(BM_CheckErrorsOfAFullMacro);

void BM_InsertAndDeleteInAFullList(benchmark::State& state) {
    TMACROKEYINFO info = FullMacro();
    // One slot is left free so each insertion fits, and the delete that follows restores 127.
    // Inserting at 0 moves every entry one way and then back.
    info.MacroListCount = 127;
    auto list = List({info});
    TuiMacroClass model(*list);
    model.SetMacroListIndex(0);
    TuiActionsClass& editor = *model.CurrentMacroAction();
    for (auto _ : state) {
        editor.InsertAction(Delay(10), 0);
        editor.DeleteAction(0);
    }
}
BENCHMARK(BM_InsertAndDeleteInAFullList);

void BM_SaveTwentyMacroFiles(benchmark::State& state) {
    velkoran::testing::TempRoot root;
    auto list = std::make_unique<TMACROKEYINFOLIST>();
    for (int i = 0; i < 20; ++i) {
        list->MacroInfos[i] = FullMacro();
        // A distinct letter in each name gives each of the twenty macros its own file.
        const std::u16string name = u"Macro " + std::u16string(1, char16_t(u'A' + i));
        setFieldText(list->MacroInfos[i].szMacroName, std::u16string_view(name), true);
    }
    list->nMacroInfoCount = 20;
    // Every iteration rewrites the same twenty files, so all iterations after the first replace
    // existing files.
    const std::u16string folder = velkoran::platform::fromPath(root.locations().documents) + u"/M";
    for (auto _ : state)
        if (!TuiMacroClass::SaveMacroKeyInfoListToMacroFiles(*list, folder))
            state.SkipWithError("write failed");
}
// Timed in milliseconds, as each iteration writes twenty files.
BENCHMARK(BM_SaveTwentyMacroFiles)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
