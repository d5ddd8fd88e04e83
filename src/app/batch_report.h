#pragma once

// The batch page's report: one JSON object per result on one line (JSON Lines), with the fields
// morvane-cli --json writes for the same run, in its order: source (or sources), result, job,
// status, the job's own fields, then the figures, the record file's facts and the digests, or
// the error and the path it is about. The comparisons (compare, reads, verify), which weigh
// their files against each other in one run, identify and patch are no batch's job.

#include "job/job_value.h"
#include "run/file_jobs.h"

#include <cstddef>
#include <string>
#include <vector>

struct BatchLine {
    enum class Status { Written, Skipped, Failed };
    Status status = Status::Failed;
    std::vector<std::string> sources;     // the FILE; interleave: the chips
    std::size_t index = 0;                // which result of the run (split: the chip)
    morvane::run::FileJobOutcome outcome; // Written and Skipped
    std::string errorPath;                // Failed
    std::string error;
};

// The report's line of one result; `job` as the batch asked for it.
std::string batchJsonLine(const morvane::JobSpec& job, const BatchLine& line);
