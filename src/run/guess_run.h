#pragma once

// The guess job's run over a source: the analyser's samples read at their positions, and with
// --apply the image after the winning transform, streamed in chunks.

#include "io/byte_sink.h"
#include "io/source_file.h"
#include "job/errors.h"
#include "job/job_value.h"
#include "ops/guess/guess.h"
#include "run/run_types.h"

#include <cstdint>
#include <functional>
#include <span>

namespace morvane::run {

// A guess asked to apply its winner that has none: the judgement, with its ranking and reason.
class GuessAbstainedError : public JobError {
  public:
    explicit GuessAbstainedError(ops::guess::Judgement judgement);
    ops::guess::Judgement judgement;
};

// Judges the job's part of a seekable source as an image of its own: the report's details are
// the ops::guess::Judgement, its begin and end the part's. With apply, writes the part after the
// winner into `result` (nullptr: none, a dry run), or throws GuessAbstainedError when the guess
// abstained. Throws EmptySourceError or EmptyBlockError for nothing to judge.
RunReport runGuess(const GuessJob& job, SourceFile& source, ByteSink* result,
                   const RunCallbacks& callbacks = {});

// Writes the `size` bytes of a seekable source from `begin` on after `transform` into `emit`, in
// chunks of about `chunkBytes`: constant memory whatever the size. The bytes equal
// ops::guess::applyTransform of that part as an image of its own.
void streamTransform(SourceFile& source, std::uint64_t size, ops::guess::Transform transform,
                     std::size_t chunkBytes,
                     const std::function<void(std::span<const std::uint8_t>)>& emit,
                     std::uint64_t begin = 0);

} // namespace morvane::run
