#pragma once

#include "cli/console.h"
#include "cli/options.h"

namespace morvane::cli {

// Runs the job on every FILE in order, streaming each through the engine, and reports each on
// `console`. Results are committed in batches (a bounded number of files or bytes, flushed to
// disk together); each path is reported only once its result is committed. Returns the exit
// code: kExitFileFailed when a FILE failed or the report could not be printed, else kExitDone.
int runFiles(const CliOptions& options, Console& console);

} // namespace morvane::cli
