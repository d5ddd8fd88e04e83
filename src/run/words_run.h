#pragma once

// The command line's run: streams a source through one job into a sink in constant memory.
//
// How a host uses it, per file:
//   SourceFile source = path == "-" ? SourceFile::standardInput() : SourceFile::open(path);
//   ResultFile result(resultPath(path, dir, code), source.identity()); // checks, creates temp
//   StreamReport report = streamJob(source, request, &result, callbacks);
//   result.commit();              // or collect several and call commitAll() once
// A dry run passes nullptr as the sink. Output to standard output: a ByteSink over
// platform::standardOutput(). Every error is a JobError with the user's text; an uncommitted
// ResultFile leaves nothing behind when destroyed.
//
// The engine reads the source in chunks (4 MiB) on a reader thread, applies the job to the part
// of each chunk inside the block, and writes the chunks in file order from the calling thread,
// so reading and writing overlap. Callbacks run on the calling thread.
//
// The size of a seekable source is taken when it was opened: that many bytes make the result.
// A source that grows during the run is read only up to that size (the bytes added later are not
// part of this run); one that shrinks below it ends the run with "Read beyond end of file"
// before the result is committed. An odd measured size is refused before anything is written.
// A stream of unknown size (standard input, a FIFO) is read to its end; Reverse spools it to an
// unnamed temporary file first, since its output starts with the block's last bytes.

#include "io/byte_sink.h"
#include "io/source_file.h"
#include "ops/words/ops.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace morvane::run {

struct StreamRequest {
    std::uint16_t jobCode = 0;
    ops::Operands operands;
    ByteRange block;           // an odd begin falls back to its word; no end: the file's (any size)
    bool countChanges = false; // fill StreamReport::wordsChanged (dry run, --json)
    std::size_t chunkBytes = 0; // 0: the default; tests choose small chunks
};

struct StreamReport {
    std::uint64_t bytes = 0;        // bytes read = bytes of the result
    std::uint64_t blockBegin = 0;   // the block as applied, in bytes (word-aligned,
    std::uint64_t blockEnd = 0;     //   end clamped to the file)
    std::uint64_t wordsChanged = 0; // with countChanges
};

struct StreamCallbacks {
    std::function<void(std::span<const std::uint8_t>)> onOutput; // every output chunk, in order
    std::function<void(std::uint64_t bytesDone, std::optional<std::uint64_t> total)> onProgress;
};

// Reverse's copy of a stream could not be made in the temporary directory (missing, not a
// directory, full): what() is the file error, directory() the directory it is about.
class SpoolError : public JobError {
  public:
    SpoolError(std::string directory, const std::string& text);
    const std::string& directory() const { return directory_; }

  private:
    std::string directory_;
};

// Reads `source` in bounded chunks, applies the job to the block and writes the whole image to
// `sink` (nullptr: a dry run, nothing written). Throws JobError: EmptyBlockError for an empty
// or inverted block (before anything is written when the size is known); "Read beyond end of
// file" for an odd size; EmptySourceError for a source of 0 bytes; JobError("Unknown job") for
// a code that is not in the job table.
StreamReport streamJob(SourceFile& source, const StreamRequest& request, ByteSink* sink,
                       const StreamCallbacks& callbacks = {});

} // namespace morvane::run
