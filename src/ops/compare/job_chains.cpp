#include "ops/compare/job_chains.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace morvane::ops::compare {
namespace {

using guess::Step;

// Job codes of the word jobs used: byte swaps, and turning a block back to front by bytes.
constexpr std::uint16_t kSwapWord = 0x100;
constexpr std::uint16_t kSwapLong = 0x101;
constexpr std::uint16_t kReverseBytes = 0x300;

WordJob wordJob(std::uint16_t code, ByteRange block = {}) {
    WordJob job;
    job.code = code;
    job.block = block;
    return job;
}

std::vector<unsigned> straight(unsigned lines) {
    std::vector<unsigned> from(lines);
    std::iota(from.begin(), from.end(), 0U);
    return from;
}

} // namespace

LinesJob linesJob(const LineMap& map, std::uint16_t key, LineDirection direction,
                  std::uint64_t size) {
    LinesJob job;
    job.map = map;
    job.key = key;
    job.direction = direction;
    if (map.dataLines == kWordDataLines && size % 2 != 0) {
        job.block.end = size - 1;
    }
    return job;
}

JobChain stepJobs(Step step, std::uint64_t size, bool undo) {
    // The word jobs take whole 16-bit words only: an odd size has no job that swaps it.
    const bool words = step == Step::Swap16 || step == Step::Rev32 || step == Step::Wswap32;
    if (words && size % 2 != 0) {
        return std::nullopt;
    }
    switch (step) {
    case Step::Id:
        return std::vector<JobSpec>{};
    case Step::Swap16:
        return std::vector<JobSpec>{wordJob(kSwapWord)};
    case Step::Rev32:
        return std::vector<JobSpec>{wordJob(kSwapLong)};
    case Step::Wswap32:
        // ABCD -> DCBA -> CDAB
        return std::vector<JobSpec>{wordJob(kSwapLong), wordJob(kSwapWord)};
    case Step::Bitrev: {
        LineMap map;
        map.data = straight(kByteDataLines);
        std::reverse(map.data.begin(), map.data.end());
        return std::vector<JobSpec>{linesJob(map, 0, LineDirection::FromChip, size)};
    }
    case Step::Xorff: {
        // Every byte, an odd last one too: the key of the lines job, not a word job.
        LineMap map;
        map.data = straight(kByteDataLines);
        return std::vector<JobSpec>{linesJob(map, 0xFF, LineDirection::FromChip, size)};
    }
    case Step::Deint2: {
        // [even | odd] interleaved is the address lines turned: A0 of the result is the top
        // line of the source. Whole powers of two only, where the top line is one line.
        if (size < 2 || !std::has_single_bit(size)) {
            return std::nullopt;
        }
        const auto n = static_cast<unsigned>(std::countr_zero(size));
        if (n > kMaxAddressLines) {
            return std::nullopt;
        }
        LineMap map;
        map.address.resize(n);
        for (unsigned k = 0; k + 1 < n; ++k) {
            map.address[k] = k + 1;
        }
        map.address[n - 1] = 0;
        return std::vector<JobSpec>{
            linesJob(map, 0, undo ? LineDirection::ToChip : LineDirection::FromChip, size)};
    }
    case Step::Halfswap:
        return rotationJobs(size / 2, size / 2 * 2);
    }
    return std::nullopt;
}

JobChain transformJobs(guess::Transform transform, std::uint64_t size, bool undo) {
    if (undo) {
        return joined(stepJobs(transform.second, size, true),
                      stepJobs(transform.first, size, true));
    }
    return joined(stepJobs(transform.first, size, false), stepJobs(transform.second, size, false));
}

JobChain rotationJobs(std::uint64_t by, std::uint64_t size) {
    // Reversing [0, by), then [by, size), then the whole turns A B into B A. The word jobs
    // work on whole words, so the parts must be whole words.
    if (by == 0 || by >= size) {
        return std::vector<JobSpec>{};
    }
    if (by % kWordBytes != 0 || size % kWordBytes != 0) {
        return std::nullopt;
    }
    return std::vector<JobSpec>{wordJob(kReverseBytes, {0, by}), wordJob(kReverseBytes, {by, size}),
                                wordJob(kReverseBytes, {0, size})};
}

JobChain joined(const JobChain& first, const JobChain& second) {
    if (!first || !second) {
        return std::nullopt;
    }
    std::vector<JobSpec> jobs = *first;
    jobs.insert(jobs.end(), second->begin(), second->end());
    return jobs;
}

} // namespace morvane::ops::compare
