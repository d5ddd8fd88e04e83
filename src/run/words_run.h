#pragma once

// The word jobs' run: a source streamed through one word job (job/job_value.h's WordJob) into a
// sink in constant memory. run/execute.h calls it for every face; tests call it directly.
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
#include "job/job_value.h"
#include "run/run_types.h"

namespace morvane::run {

// Reads `source` in bounded chunks, applies the job to its block and writes the whole image to
// `sink` (nullptr: a dry run, nothing written). The report's begin and end are the block as
// applied (word-aligned, the end clamped to the source), resultBytes the bytes read, and
// wordsChanged is set with RunCallbacks::countChanges. Throws JobError: EmptyBlockError for an
// empty or inverted block (before anything is written when the size is known); "Read beyond end
// of file" for an odd size; EmptySourceError for a source of 0 bytes; JobError("Unknown job")
// for a code that is not in the job table.
RunReport runWords(const WordJob& job, SourceFile& source, ByteSink* sink,
                   const RunCallbacks& callbacks = {});

} // namespace morvane::run
