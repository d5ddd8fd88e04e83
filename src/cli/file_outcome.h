#pragma once

#include "run/stream_run.h"

#include <cstdint>
#include <optional>
#include <string>

namespace morvane::cli {

// What became of one FILE, as the report gives it.
struct FileOutcome {
    enum class Status { Written, DryRun, Skipped, Failed };

    std::string source;
    std::string result;    // the result's path; "-" for standard output; empty in a dry run
    bool streamed = false; // written to a stream (standard output, a device, a FIFO) as it came
    std::uint16_t jobCode = 0;
    Status status = Status::Failed;
    StreamReport report; // Written and DryRun
    std::optional<std::string> crc32;
    std::optional<std::string> sha256;
    std::string errorPath; // Failed: the path the error is about (the source or the result)
    std::string error;     // Failed: the text, after the path
};

// One JSON object on one line: source, result, job, status, and either the block, bytes, words
// changed and digests, or the error and the path it is about.
std::string jsonLine(const FileOutcome& outcome);

// The plain line of a dry run: "rom.bin: 1024 of 65536 words would change (job 101)".
std::string dryRunLine(const FileOutcome& outcome);

} // namespace morvane::cli
