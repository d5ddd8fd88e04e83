#include "cli/file_outcome.h"

#include "job/job_code.h"

#include <nlohmann/json.hpp>

namespace morvane::cli {
namespace {

constexpr std::uint64_t kBytesPerWord = 2;

const char* statusName(FileOutcome::Status status) {
    switch (status) {
    case FileOutcome::Status::Written:
        return "written";
    case FileOutcome::Status::DryRun:
        return "dry-run";
    case FileOutcome::Status::Skipped:
        return "skipped";
    case FileOutcome::Status::Failed:
        break;
    }
    return "failed";
}

} // namespace

std::string jsonLine(const FileOutcome& outcome) {
    nlohmann::ordered_json object;
    object["source"] = outcome.source;
    if (!outcome.result.empty()) {
        object["result"] = outcome.result;
    }
    object["job"] = jobCodeText(outcome.jobCode);
    object["status"] = statusName(outcome.status);
    switch (outcome.status) {
    case FileOutcome::Status::Written:
    case FileOutcome::Status::DryRun:
        object["begin"] = outcome.report.blockBegin;
        object["end"] = outcome.report.blockEnd;
        object["bytes"] = outcome.report.bytes;
        object["words_changed"] = outcome.report.wordsChanged;
        if (outcome.crc32 && outcome.sha256) {
            object["crc32"] = *outcome.crc32;
            object["sha256"] = *outcome.sha256;
        }
        break;
    case FileOutcome::Status::Failed:
        object["error"] = outcome.error;
        object["error_path"] = outcome.errorPath;
        break;
    case FileOutcome::Status::Skipped:
        break;
    }
    // A path need not be valid UTF-8 on Linux; such bytes show as U+FFFD rather than failing.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string dryRunLine(const FileOutcome& outcome) {
    return outcome.source + ": " + std::to_string(outcome.report.wordsChanged) + " of " +
           std::to_string(outcome.report.bytes / kBytesPerWord) + " words would change (job " +
           jobCodeText(outcome.jobCode) + ")";
}

} // namespace morvane::cli
