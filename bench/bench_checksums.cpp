// Rates of every catalogued checksum on a 64 MiB image in memory, each as `sum` computes it
// (RunningChecksum: CRC-32 from the library, the other CRCs folded where the CPU allows), and
// each CRC's table path beside it, so the fold's gain and the spread against CRC-32 show.

#include "ops/checksums/catalogue.h"
#include "ops/checksums/crc_catalogue.h"
#include "ops/checksums/crc_engine.h"
#include "ops/checksums/running_checksum.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace morvane;

constexpr std::size_t kImageBytes = std::size_t{64} << 20;

const std::vector<std::uint8_t>& image() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> filled(kImageBytes);
        std::mt19937 rng(7);
        for (auto& byte : filled) {
            byte = static_cast<std::uint8_t>(rng());
        }
        return filled;
    }();
    return bytes;
}

void BM_sum(benchmark::State& state, std::string name) {
    const auto& bytes = image();
    for (auto _ : state) {
        ops::RunningChecksum sum(ops::findChecksum(name));
        sum.update(bytes);
        benchmark::DoNotOptimize(sum.value());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}

void BM_crcTable(benchmark::State& state, const ops::CrcModel* model) {
    const auto& bytes = image();
    for (auto _ : state) {
        ops::CrcEngine engine(*model, ops::CrcEngine::Path::TableOnly);
        engine.update(bytes);
        benchmark::DoNotOptimize(engine.value());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}

const bool kRegistered = [] {
    for (const ops::CrcModel& model : ops::crcCatalogue()) {
        const std::string name(model.name);
        benchmark::RegisterBenchmark(("sum " + name).c_str(), BM_sum, name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("table " + name).c_str(), BM_crcTable, &model)
            ->Unit(benchmark::kMillisecond);
    }
    for (const char* name : {"adler32", "fletcher32", "sum32"}) {
        benchmark::RegisterBenchmark((std::string("sum ") + name).c_str(), BM_sum,
                                     std::string(name))
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
