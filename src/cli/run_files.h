#pragma once

#include "cli/console.h"
#include "cli/options.h"

namespace morvane::cli {

// The one per-file driver, for every job: runs the job on every FILE in order (interleave: once,
// on all of them), each run over one result set (run/results.h) that decides where its results
// go and whether they may, and reports each result on `console`: its path, a dry-run line or a
// JSON object. Results are committed in batches (a bounded number of files or bytes, flushed
// to disk together), the results of one run as a set: published whole or not at all. Each path
// is reported only once its result is committed. Returns the exit code: kExitFileFailed when a
// FILE failed or the report could not be printed, else kExitDone.
int runFiles(const CliOptions& options, Console& console);

} // namespace morvane::cli
