#pragma once

// How a run's results are named, the same for every face: NAME.EXT after the source in the
// results' directory, or the name the face was given for them (the command line's -o, a page's
// name field), or a job's own rule (a patched ROM after its patch, a patch after the modified
// image, an identified dump as its DAT names it).
//
//   ResultNaming naming{.outDir = "out"};
//   std::string path = resultTarget(job, sources, k, naming);   // "out/rom.bin.even"

#include "job/job_value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace morvane::run {

// Where a run's results go, as the face was told.
struct ResultNaming {
    std::string outDir; // the results' directory; empty: each beside its source
    // The name given for the results: the one result's path, or what a set's are named after
    // (OUT.EXT); "-" with toStandardOutput.
    std::optional<std::string> output;
    bool toStandardOutput = false; // the one result goes to standard output
    std::string standardInputName; // what standard input's results are named after
};

// Result `k`'s path for a run of `job` over `sources` (the job as it runs: convert's extension
// names its last address); "-" for standard output; empty where the job names its result only
// after an output name and none was given (interleave, bank).
std::string resultTarget(const JobSpec& job, const std::vector<std::string>& sources, std::size_t k,
                         const ResultNaming& place);

// The rules resultTarget follows, each one job's.

// Result `k`'s path when the job names it itself (a patched ROM after the patch with the ROM's
// extension, or its N64 order's; a patch after the modified image), else nothing.
std::optional<std::string> ownResultPath(const JobSpec& job,
                                         const std::vector<std::string>& sources, std::size_t k,
                                         const std::string& outDir);

// Whether an output name names the results of a run over all its sources (interleave, bank: OUT
// or OUT.EXT); false where the one result is named after the first source (the majority of
// several reads).
bool namedAfterOutput(const JobSpec& job);

// Whether even a lone result takes its extension after the output name (bank's chunks:
// OUT.chunk0).
bool alwaysExtended(const JobSpec& job);

// The file name identify gives a written view when it is named as its DAT names the entry (the
// source identified ahead), else nothing.
std::optional<std::string> ownResultName(const JobSpec& job, const std::string& source);

// What a job finds out before its run so that its results can be named, when no output name is
// given: the N64 order a repaired ROM's result will be in (one more read of the ROM). A file that
// cannot be read is left for the run to report.
void foreseeResultNames(JobSpec& job, const std::vector<std::string>& sources);

} // namespace morvane::run
