#pragma once

// A job of the window's further pages and batches on its files, as morvane-cli runs it on a
// FILE: the sources read through the record layer (a record file as its flat image, at its
// addresses), the results named by the command line's rules (run/result_names.h) in one
// directory, checked, written through the safe result set and published whole or not at all, in
// the format the command line would write.
//
//   FileJobRequest request{job, {path}, directory};
//   FileJobOutcome outcome = runFileJob(request, callbacks, registry);   // JobError
//
// An empty directory is a dry run: the results are named beside their sources and nothing is
// opened. A cancel is an exception from the callbacks: nothing is left behind.

#include "job/image_format.h"
#include "job/job_value.h"
#include "ops/records/flat_image.h"
#include "run/records/image_source.h"
#include "run/results.h"
#include "run/run_types.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace morvane::run {

struct FileJobRequest {
    JobSpec job;
    std::vector<std::string> sources; // one, or the chips of interleave in bus order
    std::string directory;            // where the results go; empty: a dry run
    // The results' name, as -o gives it: a file name in the directory (a set's are NAME.EXT);
    // empty: named by the job's rules (interleave and bank need one).
    std::string output;
    Clobber clobber = Clobber::Replace; // Keep: a run whose result exists is skipped
    RecordChoices choices{};
    bool digests = false; // the CRC-32 and SHA-256 of each result
    // Set by a cancel: a run that ends after it publishes nothing.
    const std::atomic<bool>* cancelled = nullptr;
};

struct FileJobOutcome {
    enum class Status { Written, DryRun, Skipped };
    Status status = Status::DryRun;
    JobSpec job;                      // as it ran: its offsets at the image's addresses
    std::vector<std::string> results; // one path per result
    std::vector<bool> existed;        // Skipped: which results were there
    RunReport report;
    // The record layer's facts, when a record format was read or written.
    bool usesRecords = false;
    ImageFormat from = ImageFormat::Binary;
    ImageFormat to = ImageFormat::Binary;
    std::uint64_t base = 0;
    std::optional<ops::FlatImage> records;
    std::vector<std::string> crc32; // with digests: lower-case hex, one per result
    std::vector<std::string> sha256;
    // The results hold their names, but their directory could not be flushed: why.
    std::string notDurable;
};

// The paths of the results a run of the request writes (the sources are read to name them:
// convert's extension names its highest address).
std::vector<std::string> fileJobResults(const FileJobRequest& request);
// The same named before the sources are read, as the job was asked for (for a run that could
// not read them, as the command line names its results before a run).
std::vector<std::string> namedResults(const FileJobRequest& request);

// Reads once what every run of `job` over `files` shares, as the command line does before its
// runs: identify's DATs, and the files identified ahead on the machine's cores. Throws JobError
// when no DAT could be read, DatReadCancelled when `cancelled` is set while they are read.
void prepareFileJobs(JobSpec& job, const std::vector<std::string>& files,
                     const std::atomic<bool>* cancelled = nullptr);

// Runs the request; the registry spans a batch, so that no two sources take one name. Throws
// JobError (HexError, TargetError, FileError, a job's own) with the facts of what failed.
FileJobOutcome runFileJob(const FileJobRequest& request, const RunCallbacks& callbacks,
                          ResultRegistry& registry);

} // namespace morvane::run
