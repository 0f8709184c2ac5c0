// Writing and reading a profile-sized binary value, as Apply and start-up do.
#include "platform/registry.h"

#include "testing/temp_root.h"

#include <benchmark/benchmark.h>

namespace {

using namespace velkoran::platform;

// Size of the binary value used by every benchmark here.
constexpr std::size_t kProfileSize = 109792;
const std::u16string kKeyPath = u"software\\VelkoranGMMouse";

// Fills the value with a fixed, varying byte pattern so every run writes the same data; the cast
// keeps the low 8 bits.
std::vector<uint8_t> profileBytes() {
    std::vector<uint8_t> bytes(kProfileSize);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
    return bytes;
}

void BM_WriteProfileValue(benchmark::State& state) {
    velkoran::testing::TempRoot temp;
    Registry registry(temp.locations().stateRoot);
    auto key = registry.openKey(Hive::CurrentUser, kKeyPath, true);
    auto bytes = profileBytes();
    for (auto _ : state) {
        // Changing the first byte each round means every write stores content different from the
        // one before.
        bytes[0]++;
        if (key->writeBinary(u"VrokProfile1.PFX", bytes) != RegStatus::Ok)
            state.SkipWithError("write failed");
    }
    // Reports throughput as bytes written per iteration times the iteration count.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kProfileSize));
}
BENCHMARK(BM_WriteProfileValue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadProfileValue(benchmark::State& state) {
    velkoran::testing::TempRoot temp;
    Registry registry(temp.locations().stateRoot);
    auto key = registry.openKey(Hive::CurrentUser, kKeyPath, true);
    // The value is written once before timing, so the loop measures reads only.
    key->writeBinary(u"VrokProfile1.PFX", profileBytes());
    for (auto _ : state) {
        auto read = key->readBinary(u"VrokProfile1.PFX");
        if (read.value.size() != kProfileSize)
            state.SkipWithError("read failed");
        // DoNotOptimize keeps the read result live so the read is not optimised away.
        benchmark::DoNotOptimize(read.value.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kProfileSize));
}
BENCHMARK(BM_ReadProfileValue)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A program's first access: open the hive, open the key, read the value.
void BM_OpenHiveAndReadProfileValue(benchmark::State& state) {
    velkoran::testing::TempRoot temp;
    {
        // Writing in an inner scope closes this registry before timing starts; each round then
        // opens a new Registry on the same files.
        Registry registry(temp.locations().stateRoot);
        registry.openKey(Hive::CurrentUser, kKeyPath, true)
            ->writeBinary(u"VrokProfile1.PFX", profileBytes());
    }
    for (auto _ : state) {
        Registry registry(temp.locations().stateRoot);
        // Opening with create set to false also checks that the key already exists.
        auto key = registry.openKey(Hive::CurrentUser, kKeyPath, false);
        if (!key || key->readBinary(u"VrokProfile1.PFX").value.size() != kProfileSize)
            state.SkipWithError("read failed");
    }
}
BENCHMARK(BM_OpenHiveAndReadProfileValue)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
