#pragma once

// What some jobs ask of the command line's per-file driver beyond the rules every job shares:
// a name of their own for their results, -o that names a file rather than a set, a read once for
// all their FILEs before the runs, and a last word after them. The driver (run_files.cpp) asks
// these and names no job; each answer is one job's rule, kept here.

#include "cli/console.h"
#include "cli/options.h"
#include "job/job_value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace morvane::cli {

// Result `k`'s path when the job names it itself (a patched ROM after the patch, a patch after
// the modified image), else nothing: the driver's NAME.EXT stands.
std::optional<std::string> ownResultPath(const JobSpec& job,
                                         const std::vector<std::string>& sources, std::size_t k,
                                         const std::string& outDir);

// Whether -o names the results of a run over all its FILEs (interleave, bank: OUT or OUT.EXT);
// false where the one result is named after the first FILE (the majority of several reads).
bool namedAfterOutput(const JobSpec& job);

// Whether even a lone result takes its extension after -o (bank's chunks: OUT.chunk0).
bool alwaysExtended(const JobSpec& job);

// What a job reads once for all its FILEs, before the runs (identify: its DATs, with the FILEs
// identified ahead on the machine's cores); the exit code when there is nothing to run against.
std::optional<int> prepareJob(CliOptions& options, Console& console);

// A job's last word after every FILE has run, given whether each FILE was answered; whether
// the run as a whole was (identify: chip files not identified alone may be one image together).
bool afterRuns(const CliOptions& options, Console& console, bool answered);

} // namespace morvane::cli
