// The profile manager's start-up and the saves of Apply, on a real state
// root and Documents folder (files written through, registry on SQLite).
#include "platform/registry.h"
#include "profile/dm.h"
#include "testing/temp_root.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

namespace {

namespace platform = velkoran::platform;
using velkoran::testing::TempRoot;

// First start: an empty root; the group settings value and the five profile
// files are created.
void BM_FirstStart(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<TempRoot> tmp(std::in_place);
        state.ResumeTiming();
        {
            platform::Registry registry(tmp->locations().stateRoot);
            auto dm = std::make_unique<TDM>(registry, tmp->locations());
            benchmark::DoNotOptimize(dm->FCurrentProfileInfo);
        }
        state.PauseTiming();
        tmp.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstStart)->Unit(benchmark::kMillisecond);

// Normal start: everything exists; the group settings come from the registry
// and the five profiles from their files. The registry is opened afresh, as
// a program does.
void BM_NormalStart(benchmark::State& state) {
    TempRoot tmp;
    {
        platform::Registry registry(tmp.locations().stateRoot);
        TDM first(registry, tmp.locations());
    }
    for (auto _ : state) {
        platform::Registry registry(tmp.locations().stateRoot);
        auto dm = std::make_unique<TDM>(registry, tmp.locations());
        benchmark::DoNotOptimize(dm->FCurrentProfileInfo);
    }
}
BENCHMARK(BM_NormalStart)->Unit(benchmark::kMillisecond);

// The saves of Apply: the current profile to the registry, all five profiles
// to their files and registry values, and the group settings.
void BM_SaveAll(benchmark::State& state) {
    TempRoot tmp;
    platform::Registry registry(tmp.locations().stateRoot);
    auto dm = std::make_unique<TDM>(registry, tmp.locations());
    for (auto _ : state) {
        dm->FCurrentMouseConfigInfo.PointerSpeed ^= 1;
        const bool ok =
            dm->SaveBackToCurrentProfileInfo() && dm->SaveCurrentProfileInfoToRegistry() &&
            dm->SaveBackAllProfileInfoToFile() && dm->SaveBackAllProfileInfoToRegistry() &&
            dm->SaveProfileGroupSettingInfoToRegistry();
        if (!ok)
            state.SkipWithError(ProfileErrorText(dm->lastError()).c_str());
    }
}
BENCHMARK(BM_SaveAll)->Unit(benchmark::kMillisecond);

// The two halves of it.
void BM_SaveAllToFiles(benchmark::State& state) {
    TempRoot tmp;
    platform::Registry registry(tmp.locations().stateRoot);
    auto dm = std::make_unique<TDM>(registry, tmp.locations());
    for (auto _ : state) {
        if (!dm->SaveBackAllProfileInfoToFile())
            state.SkipWithError(ProfileErrorText(dm->lastError()).c_str());
    }
}
BENCHMARK(BM_SaveAllToFiles)->Unit(benchmark::kMillisecond);

void BM_SaveAllToRegistry(benchmark::State& state) {
    TempRoot tmp;
    platform::Registry registry(tmp.locations().stateRoot);
    auto dm = std::make_unique<TDM>(registry, tmp.locations());
    for (auto _ : state) {
        if (!dm->SaveBackAllProfileInfoToRegistry() || !dm->SaveProfileGroupSettingInfoToRegistry())
            state.SkipWithError(ProfileErrorText(dm->lastError()).c_str());
    }
}
BENCHMARK(BM_SaveAllToRegistry)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
