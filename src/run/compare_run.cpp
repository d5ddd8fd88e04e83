/*
 * Compares the same part of several sources and returns what was found as the details of a
 * RunReport. Each run first has partOf cut the part to every source's size, and an empty source or
 * block ends the run there. The compare and verify runs wrap the parts as SourceImage objects, so
 * the comparison code sees addresses from 0 and reads where it likes. The reads run instead walks
 * all sources in step, chunk by chunk, and writes the majority as it goes.
 */
#include "run/compare_run.h"

#include "job/errors.h"
#include "job/reads_error.h"
#include "ops/compare/ladder.h"
#include "ops/compare/residual.h"
#include "run/chunk_io.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace morvane::run {
namespace {

using ops::compare::kCompareChunkBytes;

// Reads shorter than a page go through a few cached pages: an
// explanation that moves single bytes reads them scattered, a page at a time from the system.
constexpr std::size_t kPageBytes = 4096;
// With 4096-byte pages this holds 1 MiB per image.
constexpr std::size_t kPages = 256;

// The part of a source that a comparison reads.
class SourceImage final : public ops::compare::Image {
  public:
    // The chunk size given to the reader is the largest range it will read past the system's
    // cache, so it matches the chunks of the comparisons.
    SourceImage(SourceFile& source, std::uint64_t begin, std::uint64_t size)
        : reader_(source, kCompareChunkBytes), begin_(begin), size_(size),
          pages_(kPages * kPageBytes) {}

    std::uint64_t size() const override { return size_; }

    // Offsets count from the start of the part, and begin_ is added only where the source is read.
    // The caller must stay within size(): cached() subtracts a page's start from size_, which
    // would wrap for a page beyond the end.
    void read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        if (into.size() >= kPageBytes) {
            readExactly(reader_, begin_ + offset, into.data(), into.size());
            return;
        }
        // A short read can still straddle two pages. For 100 bytes at offset 4090, the first turn
        // copies 6 bytes from place 4090 of page 0, the second 94 bytes from the start of page 1.
        // Each piece is copied before the next lookup, which may refill a slot.
        for (std::size_t done = 0; done < into.size();) {
            const std::uint64_t at = offset + done;
            const std::uint64_t page = at / kPageBytes;
            const std::uint8_t* const bytes = cached(page);
            const std::size_t from = static_cast<std::size_t>(at - page * kPageBytes);
            const std::size_t n = std::min(into.size() - done, kPageBytes - from);
            std::memcpy(into.data() + done, bytes + from, n);
            done += n;
        }
    }

  private:
    // Pages are held direct-mapped: a page has one slot, found at once.
    const std::uint8_t* cached(std::uint64_t page) {
        // Pages whose numbers differ by a multiple of 256 evict each other: pages 44 and 300 both
        // use slot 44.
        const std::size_t slot = static_cast<std::size_t>(page % kPages);
        std::uint8_t* const bytes = pages_.data() + slot * kPageBytes;
        // The tag is one more than the page number because the tags start as zeros; a bare number
        // would make page 0 match a slot that was never filled.
        if (tags_[slot] != page + 1) {
            const std::uint64_t start = page * kPageBytes;
            // The last page is cut at the end of the part, so a part of 5000 bytes reads 904 bytes
            // for page 1.
            const auto length =
                static_cast<std::size_t>(std::min<std::uint64_t>(kPageBytes, size_ - start));
            readExactly(reader_, begin_ + start, bytes, length);
            tags_[slot] = page + 1;
        }
        return bytes;
    }

    RangeReader reader_;
    std::uint64_t begin_;
    std::uint64_t size_;
    std::vector<std::uint8_t> pages_;
    std::array<std::uint64_t, kPages> tags_{}; // page + 1; 0: empty
};

// The part of a seekable source: [begin, end) held to its size; throws EmptyBlockError when
// nothing of it is left.
std::pair<std::uint64_t, std::uint64_t> partOf(const SourceFile& source, const ByteRange& part,
                                               std::size_t index) {
    // A source of unknown size counts as empty here, so a stream must be spooled before it reaches
    // these runs.
    const std::uint64_t size = source.size().value_or(0);
    const std::uint64_t end = std::min(size, part.end.value_or(size));
    if (size == 0) {
        throw EmptySourceError(index);
    }
    // Also catches a part that starts at or past the end of this source, even if it fits in the
    // others; index tells which source it was.
    if (part.begin >= end) {
        throw EmptyBlockError(index);
    }
    return {part.begin, end - part.begin};
}

// The returned function holds a reference to the callbacks, so it must not outlive the run that
// made it. Without a progress callback it is empty.
ops::compare::CompareProgress passProgress(const RunCallbacks& callbacks) {
    if (!callbacks.onProgress) {
        return {};
    }
    return [&callbacks](std::uint64_t done, std::uint64_t total) {
        callbacks.onProgress(done, total);
    };
}

} // namespace

RunReport runCompare(const CompareJob& job, std::span<SourceFile* const> sources,
                     const RunCallbacks& callbacks) {
    const ByteRange& part = job.part;
    CompareDetails details;
    details.base = part.begin;
    const auto [begin, size] = partOf(*sources[0], part, 0);
    // One image of GOOD serves all the comparisons, so pages cached for one OTHER are still there
    // for the next.
    SourceImage good(*sources[0], begin, size);
    for (std::size_t i = 1; i < sources.size(); ++i) {
        const auto [otherBegin, otherSize] = partOf(*sources[i], part, i);
        SourceImage other(*sources[i], otherBegin, otherSize);
        details.others.push_back(ops::compare::explain(good, other, passProgress(callbacks)));
    }
    RunReport report;
    report.begin = begin;
    report.end = begin + size;
    report.details = std::move(details);
    return report;
}

RunReport runReads(const ReadsJob& job, std::span<SourceFile* const> sources, ByteSink* result,
                   const RunCallbacks& callbacks) {
    const ByteRange& part = job.part;
    const Emitter emitter(result, callbacks);
    std::vector<std::uint64_t> sizes;
    std::uint64_t begin = 0, size = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto [b, s] = partOf(*sources[i], part, i);
        begin = b;
        size = s;
        sizes.push_back(s);
    }
    // Finds the first two neighbours that differ; none means all sizes are equal, and the begin
    // and size left by the last source then hold for every source. This comes before anything is
    // written.
    if (std::adjacent_find(sizes.begin(), sizes.end(), std::not_equal_to<>()) != sizes.end()) {
        throw ReadsError::sizes(sizes);
    }
    std::vector<std::unique_ptr<RangeReader>> readers;
    for (SourceFile* source : sources) {
        readers.push_back(std::make_unique<RangeReader>(*source, kCompareChunkBytes));
    }
    // partOf never returns a size of 0, so the chunk is at least one byte and the loop below
    // advances.
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, kCompareChunkBytes));
    std::vector<std::vector<std::uint8_t>> buffers(sources.size(),
                                                   std::vector<std::uint8_t>(chunk));
    std::vector<std::span<const std::uint8_t>> chunks(sources.size());
    std::vector<std::uint8_t> majority(chunk);
    ops::compare::ReadsTally tally(sources.size());
    for (std::uint64_t at = 0; at < size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size - at));
        for (std::size_t r = 0; r < sources.size(); ++r) {
            readExactly(*readers[r], begin + at, buffers[r].data(), n);
            chunks[r] = std::span<const std::uint8_t>(buffers[r]).first(n);
        }
        tally.add(at, chunks, std::span(majority).first(n));
        emitter.put(std::span<const std::uint8_t>(majority).first(n));
        at += n;
        emitter.progress(at, size);
    }
    ReadsDetails details;
    details.base = begin;
    details.reads = tally.report();
    // Ties are known in full only after the last chunk, when the majority bytes have already gone
    // to the emitter; throwing here keeps the run from returning a report.
    if (details.reads.tied != 0) {
        throw ReadsError::tie(details.reads.tied, details.reads.firstTied);
    }
    RunReport report;
    report.begin = begin;
    report.end = begin + size;
    report.resultBytes = size;
    report.details = std::move(details);
    return report;
}

RunReport runVerify(const VerifyJob& job, std::span<SourceFile* const> sources,
                    const RunCallbacks& callbacks) {
    const ByteRange& part = job.part;
    SourceFile& image = *sources[0];
    SourceFile& readback = *sources[1];
    VerifyDetails details;
    details.base = part.begin;
    const auto [imageBegin, imageSize] = partOf(image, part, 0);
    const auto [deviceBegin, deviceSize] = partOf(readback, part, 1);
    SourceImage buffer(image, imageBegin, imageSize);
    SourceImage device(readback, deviceBegin, deviceSize);
    details.explanation = ops::compare::compareStraight(buffer, device, passProgress(callbacks));
    if (job.canProgram) {
        ops::compare::ProgramTally tally;
        // Only addresses present in both can be checked for programming. With an image of 0x10000
        // bytes and a read-back of 0x8000, the loop covers 0x8000 and the other 0x8000 count as
        // missing.
        const std::uint64_t common = std::min(imageSize, deviceSize);
        std::vector<std::uint8_t> a(
            static_cast<std::size_t>(std::min<std::uint64_t>(common, kCompareChunkBytes)));
        std::vector<std::uint8_t> b(a.size());
        for (std::uint64_t at = 0; at < common;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(a.size(), common - at));
            buffer.read(at, std::span(a).first(n));
            device.read(at, std::span(b).first(n));
            tally.add(at, std::span(a).first(n), std::span(b).first(n));
            at += n;
        }
        details.program = tally.check();
        // A chip smaller than the image has no room for the rest of it.
        details.program->missing = imageSize > deviceSize ? imageSize - deviceSize : 0;
    }
    RunReport report;
    report.begin = imageBegin;
    report.end = imageBegin + imageSize;
    report.details = std::move(details);
    return report;
}

} // namespace morvane::run
