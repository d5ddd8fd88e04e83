#pragma once

// The lines job's run: the block of a source through its address and data lines in one
// direction, the bytes around the block as they are, streamed in constant memory.
//
// Data lines alone read the source in order, a stream included. Address lines read where the
// bytes lie, so a stream is spooled first. Blocks of 2^n bytes that fit a chunk are read whole
// and rearranged in memory; larger ones are read as runs of 2^r bytes at their places, r being
// the lines from A0 up that stay in place.

#include "io/byte_sink.h"
#include "io/source_file.h"
#include "job/line_map.h"
#include "run/stream_run.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace morvane {

struct LinesRequest {
    LineMap map;
    std::uint16_t key = 0; // XOR, as many bits as data lines
    LineDirection direction = LineDirection::FromChip;
    std::uint64_t beginByte = 0;          // with 16 data lines an odd offset falls back a byte
    std::optional<std::uint64_t> endByte; // nothing: the source's end
    std::size_t chunkBytes = 0;           // 0: the default; tests choose small chunks
};

struct LinesReport {
    std::uint64_t begin = 0; // the block as applied
    std::uint64_t end = 0;
    std::uint64_t resultBytes = 0;
};

// Writes the result to `sink` (nullptr: a dry run). Throws LineError for a block that is not
// whole words or whole address blocks (before anything is written when the size is known),
// EmptyBlockError, EmptySourceError, SpoolError and file errors.
LinesReport runLines(SourceFile& source, const LinesRequest& request, ByteSink* sink,
                     const StreamCallbacks& callbacks = {});

} // namespace morvane
