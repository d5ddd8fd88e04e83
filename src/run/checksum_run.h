#pragma once

// The checksum jobs' runs over a source: sum (values only), stamp (the image with a checksum
// field written) and fixsum (the image with its header checksum fixed).

#include "io/byte_sink.h"
#include "io/source_file.h"
#include "ops/checksums/catalogue.h"
#include "ops/checksums/headers/header_checksums.h"
#include "ops/checksums/stamp.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace morvane::run {

struct ChecksumCallbacks {
    // Every chunk of the result, in order (also without a sink: a dry run's digests).
    std::function<void(std::span<const std::uint8_t>)> onOutput;
    std::function<void(std::uint64_t bytesDone, std::optional<std::uint64_t> total)> onProgress;
    std::size_t chunkBytes = 0; // 0: the default; tests choose small chunks
};

struct SumReport {
    std::uint64_t begin = 0; // the bytes summed
    std::uint64_t end = 0;
    std::vector<std::vector<std::uint8_t>> values; // per algorithm, most significant byte first
};

// Every algorithm's value over [begin, end) of the source (end clamped to its size), in one read.
SumReport sumSource(SourceFile& source, std::uint64_t begin, std::optional<std::uint64_t> end,
                    std::span<const ops::ChecksumAlgorithm* const> algorithms,
                    const ChecksumCallbacks& callbacks = {});

struct StampReport {
    ops::StampLayout layout;
    ops::StampOutcome outcome;
};

// The source with the field of `request` written into `result` (nullptr: none). The range's end
// is clamped to the source's size. A stream is spooled first: the value is computed in a first
// pass, the image copied in a second.
StampReport stampSource(SourceFile& source, ops::StampRequest request, ByteSink* result,
                        const ChecksumCallbacks& callbacks = {});

// The source's header checksum for `target` (nothing: the content decides), and the image with
// the field fixed written into `result` (nullptr: none). The rules read the source a chunk at a
// time, so memory stays the same whatever its size; a stream is spooled first, as the sum is
// known only after a first pass.
ops::HeaderCheck fixSource(SourceFile& source, const std::optional<ops::HeaderTarget>& target,
                           ByteSink* result, const ChecksumCallbacks& callbacks = {});

// What the checksum jobs report besides their results (RunReport::details).
struct SumDetails {
    std::vector<const ops::ChecksumAlgorithm*> algorithms;
    std::vector<std::vector<std::uint8_t>> values; // in the algorithms' order
};
struct StampDetails {
    const ops::ChecksumAlgorithm* algorithm = nullptr;
    ops::StampLayout layout;
    ops::StampOutcome outcome;
};

} // namespace morvane::run
