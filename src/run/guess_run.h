#pragma once

// The guess job's run over a source: the analyser's samples read at their positions, and with
// --apply the image after the winning transform, streamed in chunks.

#include "io/byte_sink.h"
#include "io/source_file.h"
#include "job/errors.h"
#include "ops/guess/guess.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace morvane::run {

struct GuessCallbacks {
    // Every chunk of the result, in order (also without a sink: a dry run).
    std::function<void(std::span<const std::uint8_t>)> onOutput;
    std::function<void(std::uint64_t bytesDone, std::optional<std::uint64_t> total)> onProgress;
    std::size_t chunkBytes = 0; // 0: the default; tests choose small chunks
};

// A guess asked to apply its winner that has none: the judgement, with its ranking and reason.
class GuessAbstainedError : public JobError {
  public:
    explicit GuessAbstainedError(ops::guess::Judgement judgement);
    ops::guess::Judgement judgement;
};

// Judges a seekable source. With `apply`, writes the image after the winner into `result`
// (nullptr: none, a dry run), or throws GuessAbstainedError when the guess abstained.
ops::guess::Judgement guessSource(SourceFile& source, bool apply, ByteSink* result,
                                  const GuessCallbacks& callbacks = {});

// Writes the whole of a seekable source of `size` bytes after `transform` into `emit`, in chunks
// of about `chunkBytes`: constant memory whatever the size. The bytes equal
// ops::guess::applyTransform of the whole image.
void streamTransform(SourceFile& source, std::uint64_t size, ops::guess::Transform transform,
                     std::size_t chunkBytes,
                     const std::function<void(std::span<const std::uint8_t>)>& emit);

} // namespace morvane::run
