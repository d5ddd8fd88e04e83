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
#include "run/words_run.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace morvane::run {

struct LinesRequest {
    LineMap map;
    std::uint16_t key = 0; // XOR, as many bits as data lines
    LineDirection direction = LineDirection::FromChip;
    std::uint64_t beginByte = 0;          // with 16 data lines an odd offset falls back a byte
    std::optional<std::uint64_t> endByte; // nothing: the source's end
    bool verify = false;                  // run the inverse on the result, compare digests
    std::size_t chunkBytes = 0;           // 0: the default; tests choose small chunks
};

struct LinesReport {
    std::uint64_t begin = 0; // the block as applied
    std::uint64_t end = 0;
    std::uint64_t resultBytes = 0;
    // With verify: the digests of the source, which the inverse of the result matched.
    std::optional<std::string> verifiedCrc32;
    std::optional<std::string> verifiedSha256;
};

// The inverse of a result is not the source: the digests of both (lower-case hex).
class LinesVerifyError : public JobError {
  public:
    LinesVerifyError(std::string sourceCrc32, std::string inverseCrc32, std::string sourceSha256,
                     std::string inverseSha256);
    std::string sourceCrc32, inverseCrc32, sourceSha256, inverseSha256;
};

// Writes the result to `sink` (nullptr: a dry run). Throws LineError for a block that is not
// whole words or whole address blocks (before anything is written when the size is known),
// EmptyBlockError, EmptySourceError, SpoolError and file errors. With verify, the result is
// also copied to a temporary file, the inverse run on the copy and its digests compared with
// the source's (a stream is spooled first, since it is read twice): LinesVerifyError.
LinesReport runLines(SourceFile& source, const LinesRequest& request, ByteSink* sink,
                     const StreamCallbacks& callbacks = {});

} // namespace morvane::run
