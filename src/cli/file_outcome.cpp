#include "cli/file_outcome.h"

#include "job/job_code.h"

#include <nlohmann/json.hpp>

namespace morvane::cli {
namespace {

constexpr std::uint64_t kBytesPerWord = 2;

// Whether JSON can carry the text as it is (the library's own rule: valid UTF-8).
bool validUtf8(const std::string& text) {
    try {
        static_cast<void>(nlohmann::json(text).dump());
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

// A path under `key`: readable, with U+FFFD for bytes that are not UTF-8 (a Linux name need not
// be), and then its exact bytes in hex under `key`_bytes, so that two such names never look
// alike.
void addPath(nlohmann::ordered_json& object, const std::string& key, const std::string& path) {
    object[key] = path;
    if (!validUtf8(path)) {
        static constexpr char kDigits[] = "0123456789abcdef";
        constexpr unsigned kNibble = 4;
        constexpr unsigned kLowNibble = 0xF;
        std::string hex;
        for (const char c : path) {
            const auto byte = static_cast<unsigned char>(c);
            hex.push_back(kDigits[byte >> kNibble]);
            hex.push_back(kDigits[byte & kLowNibble]);
        }
        object[key + "_bytes"] = hex;
    }
}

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
    addPath(object, "source", outcome.source);
    if (!outcome.result.empty()) {
        addPath(object, "result", outcome.result);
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
        addPath(object, "error_path", outcome.errorPath);
        break;
    case FileOutcome::Status::Skipped:
        break;
    }
    // Bytes that are not UTF-8 show as U+FFFD (with the exact bytes beside them, above).
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string dryRunLine(const FileOutcome& outcome) {
    return outcome.source + ": " + std::to_string(outcome.report.wordsChanged) + " of " +
           std::to_string(outcome.report.bytes / kBytesPerWord) + " words would change (job " +
           jobCodeText(outcome.jobCode) + ")";
}

} // namespace morvane::cli
