// Rates of the 21 jobs on a 64 MiB image in memory, beside a memcpy of the same 64 MiB in the
// same run. Each job works on the whole image in place; bytes processed are the image's size,
// so the rates compare directly with memcpy's (bytes copied).

#include "job/progress.h"
#include "ops/words/job_table.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace morvane;

constexpr std::size_t kImageBytes = std::size_t{64} << 20;

// An image filled (so every page is touched) with words from a few values, so that Replace
// finds matches as well as misses.
std::vector<std::uint8_t>& image() {
    static std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> filled(kImageBytes);
        std::mt19937 rng(1);
        for (std::size_t i = 0; i < filled.size(); i += 2) {
            const unsigned w = (rng() & 3) == 0 ? 0x1234 : rng();
            filled[i] = static_cast<std::uint8_t>(w >> 8);
            filled[i + 1] = static_cast<std::uint8_t>(w);
        }
        return filled;
    }();
    return bytes;
}

void BM_memcpy(benchmark::State& state) {
    std::vector<std::uint8_t>& source = image();
    std::vector<std::uint8_t> target(kImageBytes, 1);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kImageBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}

void BM_job(benchmark::State& state, const ops::JobEntry* job) {
    std::vector<std::uint8_t>& bytes = image();
    const Block block{0, bytes.size() / 2};
    ops::Operands operands;
    operands.data = 0x5A5A;
    operands.shift = 3;
    operands.oldValue = 0x12341234;
    operands.newValue = 0x12341234; // keeps the matches for the next iteration
    NullProgress progress;
    for (auto _ : state) {
        job->run(bytes, block, operands, progress);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("memcpy", BM_memcpy)->Unit(benchmark::kMillisecond);
    for (const ops::JobEntry& job : ops::jobTable()) {
        char code[8];
        std::snprintf(code, sizeof code, "%03X", job.code);
        std::string name = std::string("job_") + code + " " + std::string(job.option);
        if (!job.mode.empty()) {
            name += " / " + std::string(job.mode);
        }
        benchmark::RegisterBenchmark(name.c_str(), BM_job, &job)->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
