#pragma once

// The one entry into the engine: any job (job/job_value.h) over its sources into its results.
// The command line's per-file driver runs every job here, the window its word jobs, and tests
// alike; each family's run (words_run, chips_run, lines_run, checksum_run, guess_run,
// records/convert_run) takes the job value and the RunCallbacks (run/run_types.h).
//
// How a host uses it, per run:
//   SourceFile source = SourceFile::open(path);
//   ResultSet results(...);                      // run/results.h: names, checks, opens
//   RunReport report = execute(job, {&source}, results.sinks(), callbacks);
//   results.commit();                            // published whole or not at all
// A dry run passes nullptr sinks. Errors are JobErrors that carry their facts: EmptyBlockError
// and EmptySourceError, FileError (io/file_error.h), SpoolError, the jobs' own.

#include "io/byte_sink.h"
#include "io/source_file.h"
#include "job/job_value.h"
#include "run/records/forms.h"
#include "run/run_types.h"

#include <span>

namespace morvane::run {

// Runs `job` over `sources` (one, or the chips of interleave, in bus order) into `results`
// (resultCount(job) sinks; nullptr entries write nothing). With `forms`, each source is decoded
// into a spool first and each result encoded on its way out. A job that reads its source at
// positions (needsPositions) gets a stream (standard input, a FIFO) spooled first.
RunReport execute(const JobSpec& job, std::span<SourceFile* const> sources,
                  std::span<ByteSink* const> results, const RunCallbacks& callbacks = {},
                  const Forms& forms = {});

} // namespace morvane::run
