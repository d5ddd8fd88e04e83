#include "cli/report.h"

#include "job/hex_text.h"

#include "cli/identify_text.h"
#include "cli/job_text.h"
#include "run/identify/chip_set.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace morvane::cli {
namespace {

// Whether JSON can carry the text as it is (the library's own rule: valid UTF-8).
bool validUtf8(const std::string& text) {
    try {
        static_cast<void>(nlohmann::json(text).dump());
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

// Hex in JSON is upper case, as every value of a report is: bytes, digests, sums, parameters.
std::string hexBytes(const std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    constexpr unsigned kNibble = 4;
    constexpr unsigned kLowNibble = 0xF;
    std::string hex;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        hex.push_back(kDigits[byte >> kNibble]);
        hex.push_back(kDigits[byte & kLowNibble]);
    }
    return hex;
}

std::string upperCase(std::string hex) {
    std::transform(hex.begin(), hex.end(), hex.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return hex;
}

// A path under `key`: readable, with U+FFFD for bytes that are not UTF-8 (a Linux name need not
// be), and then its exact bytes in hex under `key`_bytes, so that two such names never look
// alike.
void addPath(nlohmann::ordered_json& object, const std::string& key, const std::string& path) {
    object[key] = path;
    if (!validUtf8(path)) {
        object[key + "_bytes"] = hexBytes(path);
    }
}

// Several paths under `key`, and where any is not UTF-8, all their bytes under `key`_bytes.
void addPaths(nlohmann::ordered_json& object, const std::string& key,
              const std::vector<std::string>& paths) {
    object[key] = paths;
    if (!std::all_of(paths.begin(), paths.end(), validUtf8)) {
        std::vector<std::string> bytes;
        for (const std::string& path : paths) {
            bytes.push_back(hexBytes(path));
        }
        object[key + "_bytes"] = bytes;
    }
}

const char* statusName(Outcome::Status status) {
    switch (status) {
    case Outcome::Status::Written:
        return "written";
    case Outcome::Status::DryRun:
        return "dry-run";
    case Outcome::Status::Skipped:
        return "skipped";
    case Outcome::Status::Failed:
        break;
    }
    return "failed";
}

void addRecordFields(const RecordFacts& facts, nlohmann::ordered_json& object) {
    object["format"] = formatName(facts.from);
    object["to"] = formatName(facts.to);
    object["base"] = facts.base;
    if (!facts.image) {
        return;
    }
    const ops::FlatImage& image = *facts.image;
    object["records"] = image.facts.records;
    nlohmann::ordered_json ranges = nlohmann::ordered_json::array();
    for (const ops::AddressRange& range : image.ranges) {
        ranges.push_back({range.begin, range.end - 1});
    }
    object["ranges"] = ranges;
    object["start_address"] = image.facts.start ? nlohmann::ordered_json(*image.facts.start)
                                                : nlohmann::ordered_json(nullptr);
    object["fill"] = image.filled;
    object["overlaps_same"] = image.overlapsSame;
    object["overlaps_replaced"] = image.overlapsReplaced;
    object["ordered"] = image.facts.ordered;
    object["segment_wraps"] = image.facts.segmentWraps;
}

} // namespace

std::string rangesText(const ops::FlatImage& image) {
    std::string text;
    for (const ops::AddressRange& range : image.ranges) {
        text += (text.empty() ? "" : ", ") + ("0x" + hexTextForm(range.begin)) + "-0x" +
                hexTextForm(range.end - 1);
    }
    return text;
}

std::string chipSetJsonLine(const run::ChipFilesMatch& found) {
    nlohmann::ordered_json object;
    addPaths(object, "sources", found.chips);
    addChipSetFields(found.match, found.chips, found.dats->index(), object);
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string jsonLine(const JobSpec& job, const Outcome& outcome) {
    nlohmann::ordered_json object;
    if (takesAllSources(job)) {
        addPaths(object, "sources", outcome.sources);
    } else {
        addPath(object, "source", outcome.sources.at(0));
    }
    if (!outcome.result.empty() && outcome.status != Outcome::Status::DryRun) {
        addPath(object, "result", outcome.result);
    }
    object["job"] = jsonJobName(job);
    // A run without results (a report) is done rather than written.
    object["status"] = outcome.status == Outcome::Status::Written && resultCount(job) == 0
                           ? "done"
                           : statusName(outcome.status);
    addJobFields(job, outcome, object);
    switch (outcome.status) {
    case Outcome::Status::Written:
    case Outcome::Status::DryRun:
        addRunFields(job, outcome, object);
        if (outcome.records) {
            addRecordFields(*outcome.records, object);
        }
        if (outcome.crc32 && outcome.sha256) {
            object["crc32"] = upperCase(*outcome.crc32);
            object["sha256"] = upperCase(*outcome.sha256);
        }
        if (outcome.notDurable) {
            object["durable"] = false;
            object["warning"] = "the directory could not be flushed (" + *outcome.notDurable +
                                "): the new name may not survive a power cut";
        }
        break;
    case Outcome::Status::Failed:
        object["error"] = outcome.error;
        addPath(object, "error_path", outcome.errorPath);
        if (outcome.errorOffset) {
            object["error_offset"] = *outcome.errorOffset;
        }
        break;
    case Outcome::Status::Skipped:
        break;
    }
    // Bytes that are not UTF-8 show as U+FFFD (with the exact bytes beside them, above).
    const auto dump = [](const nlohmann::ordered_json& o) {
        return o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    };
    const std::vector<nlohmann::ordered_json> parts = perSourceFields(job, outcome);
    if (parts.empty()) {
        return dump(object);
    }
    // One line per source after the first, each with the common fields.
    std::string lines;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        nlohmann::ordered_json line;
        addPath(line, "source", outcome.sources.at(i + 1));
        line["job"] = object["job"];
        line["status"] = object["status"];
        line.update(parts[i]);
        for (const char* field : {"begin", "end"}) {
            if (object.contains(field)) {
                line[field] = object[field];
            }
        }
        if (i != 0) {
            lines += '\n';
        }
        lines += dump(line);
    }
    return lines;
}

std::string dryRunLine(const JobSpec& job, const Outcome& outcome) {
    std::string line = std::visit([&](const auto& j) { return dryRunWords(j, outcome); }, job);
    if (outcome.records && outcome.records->image) {
        line += "; " + std::string(formatName(outcome.records->from)) + " ranges " +
                rangesText(*outcome.records->image);
    }
    return line;
}

int exitStatus(const JobSpec& job, bool anyFailed, bool anyFault) {
    constexpr int kDone = 0;
    constexpr int kFailed = 1;
    constexpr int kNotChecked = 2;
    const auto* fixsum = std::get_if<FixsumJob>(&job);
    const bool check = (fixsum != nullptr && fixsum->check) ||
                       std::holds_alternative<CompareJob>(job) ||
                       std::holds_alternative<VerifyJob>(job);
    if (check && anyFault) {
        return kNotChecked;
    }
    return anyFailed ? kFailed : kDone;
}

} // namespace morvane::cli
