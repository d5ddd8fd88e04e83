#include "run/guess_run.h"

#include "run/chunk_io.h"
#include "run/part_reader.h"

#include <algorithm>
#include <vector>

namespace morvane::run {
namespace {

using ops::guess::Step;
using ops::guess::Transform;

// Output chunks start at multiples of the local steps' 4-byte groups, so each chunk is
// transformed on its own as the whole image would be.
constexpr std::size_t kGroupBytes = 4;

std::size_t chunkFor(std::size_t asked) {
    const std::size_t bytes = asked == 0 ? kDefaultChunkBytes : asked;
    return std::max(kGroupBytes, bytes / kGroupBytes * kGroupBytes);
}

// The bytes of a part of a source: reads at offsets of the part.
struct PartBytes {
    RangeReader& reader;
    std::uint64_t begin;
    void read(std::uint64_t at, std::uint8_t* into, std::uint64_t length) const {
        readExactly(reader, begin + at, into, length);
    }
};

// Fills `into` with the bytes at output offset `at` of the first step: where each output byte
// of a half-moving step comes from (deint2 reads both halves, halfswap the other half).
void readFirstStep(const PartBytes& reader, std::uint64_t size, Step step, std::uint64_t at,
                   std::span<std::uint8_t> into, std::vector<std::uint8_t>& scratch) {
    const std::uint64_t half = size / 2;
    const std::uint64_t end = at + into.size();
    if (step == Step::Halfswap) {
        // Output [0, half) is the upper half, [half, 2 half) the lower, an odd last byte stays.
        for (std::uint64_t p = at; p < end;) {
            const std::uint64_t stop = p < half       ? std::min(end, half)
                                       : p < 2 * half ? std::min(end, 2 * half)
                                                      : end;
            const std::uint64_t from = p < half ? p + half : p < 2 * half ? p - half : p;
            reader.read(from, into.data() + (p - at), stop - p);
            p = stop;
        }
        return;
    }
    if (step == Step::Deint2) {
        // Output byte 2i is byte i of the lower half, 2i + 1 byte i of the upper half.
        const std::uint64_t pairedEnd = std::min(end, 2 * half);
        if (at < pairedEnd) {
            const std::uint64_t first = at / 2;
            const std::uint64_t count = (pairedEnd - at) / 2;
            scratch.resize(static_cast<std::size_t>(2 * count));
            reader.read(first, scratch.data(), count);
            reader.read(half + first, scratch.data() + count, count);
            for (std::uint64_t i = 0; i < count; ++i) {
                into[2 * i] = scratch[i];
                into[2 * i + 1] = scratch[count + i];
            }
        }
        if (end > 2 * half) {
            reader.read(2 * half, into.data() + (2 * half - at), end - 2 * half);
        }
        return;
    }
    reader.read(at, into.data(), into.size());
    ops::guess::applyLocal(step, into);
}

} // namespace

GuessAbstainedError::GuessAbstainedError(ops::guess::Judgement judgement)
    : JobError(ops::guess::reasonText(judgement)), judgement(std::move(judgement)) {}

void streamTransform(SourceFile& source, std::uint64_t size, Transform transform,
                     std::size_t chunkBytes,
                     const std::function<void(std::span<const std::uint8_t>)>& emit,
                     std::uint64_t begin) {
    const std::size_t chunk = chunkFor(chunkBytes);
    RangeReader range(source, chunk);
    const PartBytes reader{range, begin};
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size)));
    std::vector<std::uint8_t> scratch;
    for (std::uint64_t at = 0; at < size;) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size - at));
        const std::span<std::uint8_t> bytes(buffer.data(), length);
        readFirstStep(reader, size, transform.first, at, bytes, scratch);
        ops::guess::applyLocal(transform.second, bytes);
        emit(bytes);
        at += length;
    }
}

RunReport runGuess(const GuessJob& job, SourceFile& source, ByteSink* result,
                   const RunCallbacks& callbacks) {
    // Refuses an empty part, or one past the end (the source is seekable: its size is known).
    PartReader(source, job.part.begin, job.part.end, chunkFor(callbacks.chunkBytes));
    const std::uint64_t total = *source.size();
    const std::uint64_t begin = job.part.begin;
    const std::uint64_t size = std::min(job.part.end.value_or(total), total) - begin;
    const std::vector<ops::guess::Extent> plan = ops::guess::samplePlan(size);
    std::vector<std::vector<std::uint8_t>> samples;
    std::vector<std::span<const std::uint8_t>> parts;
    samples.reserve(plan.size());
    RangeReader range(source, chunkFor(callbacks.chunkBytes));
    const PartBytes reader{range, begin};
    for (const ops::guess::Extent& extent : plan) {
        samples.emplace_back(static_cast<std::size_t>(extent.length));
        reader.read(extent.offset, samples.back().data(), extent.length);
        parts.emplace_back(samples.back());
    }
    ops::guess::Judgement judgement = ops::guess::judge(size, parts);
    samples.clear();
    RunReport report;
    report.begin = begin;
    report.end = begin + size;
    if (job.apply) {
        if (!judgement.answered()) {
            throw GuessAbstainedError(std::move(judgement));
        }
        report.resultBytes = size;
        if (result != nullptr || callbacks.onOutput) {
            const Emitter out(result, callbacks);
            std::uint64_t done = 0;
            streamTransform(
                source, size, judgement.ranking.front().transform, callbacks.chunkBytes,
                [&](std::span<const std::uint8_t> bytes) {
                    out.put(bytes);
                    done += bytes.size();
                    out.progress(done, size);
                },
                begin);
        }
    }
    report.details = std::move(judgement);
    return report;
}

} // namespace morvane::run
