#pragma once

// The chip-set runs: an image split into the chips of a bus, chips interleaved back into the
// image, an image fitted to a chip's size. Each takes its job value (job/job_value.h) and streams
// in constant memory on chunk_io.h's pipeline: a reader thread reads and rearranges chunks while
// the calling thread writes them, in order, to the sinks. run/execute.h calls them for every
// face; a dry run passes nullptr sinks. Every error is a JobError with its facts, thrown before
// anything is written where the sizes are known in advance (seekable sources).
//
// Offsets here are exact bytes: chips hold bytes, not words, so no size or offset needs to be
// even. The job's image [begin, end) is the part of the source read (end clamped to the source's
// end; nothing: to its end). Each report gives that part (interleave: 0 and the bytes of each
// chip) and the bytes of each result.

#include "io/byte_sink.h"
#include "io/source_file.h"
#include "job/job_value.h"
#include "run/run_types.h"

#include <span>

namespace morvane::run {

// Chip k receives the `width`-byte groups k, k + ways, … of the image; chips.size() == ways
// (entries may be nullptr: a dry run). Throws JobError: an image that is not a multiple of
// ways × width bytes; fewer than two ways or a width other than 1, 2, 4; EmptyBlockError /
// EmptySourceError for an empty part or source.
RunReport runSplit(const SplitJob& job, SourceFile& source, std::span<ByteSink* const> chips,
                   const RunCallbacks& callbacks = {});

// The inverse: the groups of chips[0], chips[1], … in turn. At most one chip may be a stream
// (standard input). Throws JobError: chips of different sizes (with each size), a chip size
// that is not a multiple of the width, fewer than two chips.
RunReport runInterleave(const InterleaveJob& job, std::span<SourceFile* const> chips,
                        ByteSink* image, const RunCallbacks& callbacks = {});

// The image grown to job.size bytes: filled with job.fill, or the image repeated. Throws
// JobError: an image larger than the size without crop; with mirror, a size that is not a
// multiple of the image's; an empty part or source.
RunReport runFit(const FitJob& job, SourceFile& source, ByteSink* result,
                 const RunCallbacks& callbacks = {});

} // namespace morvane::run
