#pragma once

// What some jobs ask of the command line's per-file driver beyond the rules every job shares: a
// read once for all their FILEs before the runs, and a last word after them. The driver
// (run_files.cpp) asks these and names no job; each answer is one job's rule, kept here. How
// results are named is the engine's, shared with the window (run/result_names.h).

#include "cli/console.h"
#include "cli/options.h"
#include "job/job_value.h"

#include <optional>

namespace morvane::cli {

// What a job reads once for all its FILEs, before the runs (identify: its DATs, with the FILEs
// identified ahead on the machine's cores); the exit code when there is nothing to run against.
std::optional<int> prepareJob(CliOptions& options, Console& console);

// A job's last word after every FILE has run, given whether each FILE was answered; whether
// the run as a whole was (identify: chip files not identified alone may be one image together).
bool afterRuns(const CliOptions& options, Console& console, bool answered);

} // namespace morvane::cli
