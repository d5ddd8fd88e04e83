#pragma once

// The batch page's report: one JSON object per result on one line (JSON Lines), the object
// morvane-cli --json writes for the same run, built by the command line's own report.

#include "job/job_value.h"
#include "ops/records/flat_image.h"
#include "run/file_jobs.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct BatchLine {
    enum class Status { Written, Skipped, Failed };
    Status status = Status::Failed;
    std::vector<std::string> sources;               // the FILE; interleave: the chips
    std::size_t index = 0;                          // which result of the run (split: the chip)
    morvane::run::FileJobOutcome outcome;           // Written and Skipped
    std::uint8_t fill = morvane::ops::kDefaultFill; // the byte of a record file's holes
    std::string errorPath;                          // Failed
    std::optional<std::uint64_t> errorOffset;       // Failed: where in that file (a patch's)
    std::string error;
    std::string file; // the file of the batch the run is for (compare: the one weighed)
};

// The report's line of one result; `job` as the batch asked for it, as the command line
// reports the job it was given.
std::string batchJsonLine(const morvane::JobSpec& job, const BatchLine& line);

// Whether the line's run answered what it was asked (identify: its file was identified), as
// the command line counts it before trying unanswered files together.
bool batchLineAnswered(const morvane::JobSpec& job, const BatchLine& line);
