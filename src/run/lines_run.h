#pragma once

// The lines job's run: the block of a source through its address and data lines in one
// direction, the bytes around the block as they are, streamed in constant memory.
//
// Data lines alone read the source in order, a stream included. Address lines read where the
// bytes lie, so a stream is spooled first. Blocks of 2^n bytes that fit a chunk are read whole
// and rearranged in memory; larger ones are read as runs of 2^r bytes at their places, r being
// the lines from A0 up that stay in place. Where single bytes move (or no bounded gather of
// runs serves the lines), blocks of up to four chunks are read whole and shuffled in memory;
// larger ones go in two passes through a temporary copy of the block, each reading chunks
// whole and writing runs of at least 64 KiB.

#include "io/byte_sink.h"
#include "io/source_file.h"
#include "job/job_value.h"
#include "job/line_map.h"
#include "run/run_types.h"

#include <string>

namespace morvane::run {

// The details of a run with verify (RunReport::details): the source's digests, which the
// inverse of the result matched.
struct LinesVerified {
    std::string crc32;
    std::string sha256;
};

// The inverse of a result is not the source: the digests of both (lower-case hex).
class LinesVerifyError : public JobError {
  public:
    LinesVerifyError(std::string sourceCrc32, std::string inverseCrc32, std::string sourceSha256,
                     std::string inverseSha256);
    std::string sourceCrc32, inverseCrc32, sourceSha256, inverseSha256;
};

// Writes the result to `sink` (nullptr: a dry run); the report's begin and end are the block as
// applied (with 16 data lines an odd begin falls back a byte). Throws LineError for a block that
// is not whole words or whole address blocks (before anything is written when the size is
// known), EmptyBlockError, EmptySourceError, SpoolError and file errors. With verify, the result
// is also copied to a temporary file, the inverse run on the copy and its digests compared with
// the source's (a stream is spooled first, since it is read twice): LinesVerifyError, or
// LinesVerified in the report's details.
RunReport runLines(const LinesJob& job, SourceFile& source, ByteSink* sink,
                   const RunCallbacks& callbacks = {});

} // namespace morvane::run
