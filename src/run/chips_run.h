#pragma once

// The command line's chip-set runs: an image split into the chips of a bus, chips interleaved
// back into the image, an image fitted to a chip's size. Each streams in constant memory through
// the machinery of the word jobs (chunk_io.h): a reader thread reads and rearranges chunks while
// the calling thread writes them, in order, to the sinks.
//
// How a host uses them, per job:
//   ResultFile even(...), odd(...);                 // checks, creates the temporaries
//   ByteSink* chips[] = {&even, &odd};
//   splitImage(source, request, chips, callbacks);
//   commitAll(...together...);                      // the set is published whole or not at all
// A dry run passes nullptr sinks. Every error is a JobError with the user's text, thrown before
// anything is written where the sizes are known in advance (seekable sources).
//
// Offsets here are exact bytes: chips hold bytes, not words, so no size or offset needs to be
// even. The part [begin, end) of the source is the image (end clamped to the source's
// end; nothing: to its end).

#include "io/byte_sink.h"
#include "io/source_file.h"
#include "job/block.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace morvane::run {

struct SplitRequest {
    std::size_t ways = 2;       // chips on the bus, 2 or more
    std::size_t width = 1;      // bytes each chip holds per bus word: 1, 2 or 4
    ByteRange part;             // the image in the source
    std::size_t chunkBytes = 0; // 0: the default; tests choose small chunks
};

struct InterleaveRequest {
    std::size_t width = 1;
    std::size_t chunkBytes = 0;
};

struct FitRequest {
    std::uint64_t size = 0;   // bytes of the result, 1 or more
    std::uint8_t fill = 0xFF; // the bytes after the image (an erased EPROM reads FF)
    bool mirror = false;      // repeat the image instead; size must be a multiple of it
    bool crop = false;        // an image larger than size is cut to it instead of refused
    ByteRange part;           // the image in the source
    std::size_t chunkBytes = 0;
};

struct ChipReport {
    std::uint64_t begin = 0;       // the part of the source read, in bytes (interleave: 0 and
    std::uint64_t end = 0;         //   the bytes of each chip)
    std::uint64_t resultBytes = 0; // bytes of each result
};

struct ChipCallbacks {
    // Every output chunk of result `index` (the chip's index; 0 for interleave and fit), in order.
    std::function<void(std::size_t index, std::span<const std::uint8_t>)> onOutput;
    std::function<void(std::uint64_t bytesDone, std::optional<std::uint64_t> total)> onProgress;
};

// Chip k receives the `width`-byte groups k, k + ways, … of the image; chips.size() == ways
// (entries may be nullptr: a dry run). Throws JobError: an image that is not a multiple of
// ways × width bytes; fewer than two ways or a width other than 1, 2, 4 ("Unknown job");
// EmptyBlockError / EmptySourceError for an empty part or source.
ChipReport splitImage(SourceFile& source, const SplitRequest& request,
                      std::span<ByteSink* const> chips, const ChipCallbacks& callbacks = {});

// The inverse: the groups of chips[0], chips[1], … in turn. At most one chip may be a stream
// (standard input). Throws JobError: chips of different sizes (with each size), a chip size
// that is not a multiple of the width, fewer than two chips.
ChipReport interleaveChips(std::span<SourceFile* const> chips, const InterleaveRequest& request,
                           ByteSink* image, const ChipCallbacks& callbacks = {});

// The image grown to request.size bytes: filled with request.fill, or the image repeated.
// Throws JobError: an image larger than the size without crop; with mirror, a size that is not a
// multiple of the image's; an empty part or source.
ChipReport fitImage(SourceFile& source, const FitRequest& request, ByteSink* result,
                    const ChipCallbacks& callbacks = {});

} // namespace morvane::run
