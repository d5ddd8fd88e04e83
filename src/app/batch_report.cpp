#include "app/batch_report.h"

#include "job/hex_text.h"
#include "job/image_format.h"
#include "job/job_code.h"
#include "job/line_map.h"
#include "ops/checksums/catalogue.h"
#include "ops/checksums/headers/header_checksums.h"
#include "ops/guess/guess.h"
#include "ops/guess/transform.h"
#include "run/bank_run.h"
#include "run/checksum_run.h"
#include "run/lines_run.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

namespace {

namespace ops = morvane::ops;
namespace guess = morvane::ops::guess;
using Json = nlohmann::ordered_json;
using morvane::JobSpec;

template <typename... Fs> struct Overloaded : Fs... { using Fs::operator()...; };

// Scores are reported to a tenth of a nat.
constexpr double kScoreTenths = 10.0;

// Whether JSON can carry the text as it is (valid UTF-8).
bool validUtf8(const std::string& text) {
    try {
        static_cast<void>(Json(text).dump());
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

// Hex in the report is upper case, as every value of it is: bytes, digests, sums, parameters.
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

// A path, and where it is not UTF-8 its exact bytes in hex under KEY_bytes.
void addPath(Json& object, const std::string& key, const std::string& path) {
    object[key] = path;
    if (!validUtf8(path)) {
        object[key + "_bytes"] = hexBytes(path);
    }
}

void addPaths(Json& object, const std::string& key, const std::vector<std::string>& paths) {
    object[key] = paths;
    if (!std::all_of(paths.begin(), paths.end(), validUtf8)) {
        std::vector<std::string> bytes;
        for (const std::string& path : paths) {
            bytes.push_back(hexBytes(path));
        }
        object[key + "_bytes"] = bytes;
    }
}

std::string hexOfWidth(std::uint64_t value, unsigned bytes) {
    return ops::upperHex(ops::bigEndianBytes(value, bytes));
}

void addCrcParameters(const ops::CrcModel& model, Json& object) {
    const unsigned bytes = model.width / 8;
    object["width"] = model.width;
    object["poly"] = hexOfWidth(model.poly, bytes);
    object["init"] = hexOfWidth(model.init, bytes);
    object["refin"] = model.refIn;
    object["refout"] = model.refOut;
    object["xorout"] = hexOfWidth(model.xorOut, bytes);
}

// The lines in list order; data lines left straight as the straight list.
Json listJson(const std::vector<unsigned>& from, unsigned straightLines) {
    std::vector<unsigned> list = morvane::listOrder(from);
    if (list.empty()) {
        for (unsigned line = straightLines; line-- > 0;) {
            list.push_back(line);
        }
    }
    return list;
}

void addLinesFields(const morvane::LinesJob& job, Json& object) {
    const auto permutation = [](const morvane::LineMap& map) {
        Json lines = Json::object();
        lines["data"] = listJson(map.data, map.dataLines);
        lines["address"] = listJson(map.address, 0);
        return lines;
    };
    object["direction"] =
        job.direction == morvane::LineDirection::FromChip ? "from-chip" : "to-chip";
    object["permutation"] = permutation(job.map);
    object["inverse"] = permutation(morvane::inverse(job.map));
    object["xor"] = morvane::hexTextForm(job.key, static_cast<int>(job.map.dataLines / 4));
}

// A shell word of the path, as a command to paste.
std::string shellWord(const std::string& path) {
#ifdef _WIN32
    constexpr std::string_view kPlain = "-_./\\:+=,@";
#else
    constexpr std::string_view kPlain = "-_./:+=,@%";
#endif
    const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
               kPlain.find(c) != std::string_view::npos;
    });
    if (plain) {
        return path;
    }
#ifdef _WIN32
    return '"' + path + '"';
#else
    std::string quoted = "'";
    for (const char c : path) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
#endif
}

// The command that applies candidate `rank`: the one job that applies its step, or the guess
// itself for the winner.
Json applyCommand(const guess::Judgement& judgement, std::size_t rank, const std::string& file) {
    struct StepJob {
        guess::Step step;
        const char* command;
    };
    static constexpr StepJob kStepJobs[] = {
        {guess::Step::Swap16, "swap --word"},
        {guess::Step::Rev32, "swap --long"},
        {guess::Step::Xorff, "logic --xor --data FFFF"},
    };
    const guess::Transform transform = judgement.ranking.at(rank).transform;
    if (transform == guess::Transform{}) {
        return nullptr;
    }
    if (!transform.isPair()) {
        for (const StepJob& job : kStepJobs) {
            if (job.step == transform.first) {
                return "morvane-cli " + std::string(job.command) + " " + shellWord(file);
            }
        }
    }
    if (rank == 0 && judgement.answered()) {
        return "morvane-cli guess --apply " + shellWord(file);
    }
    return nullptr;
}

void addGuessFields(const guess::Judgement& judgement, const std::string& file, Json& object) {
    object["verdict"] = judgement.answered() ? "answer" : "abstain";
    object["transform"] = judgement.answered()
                              ? Json(guess::transformId(judgement.ranking.front().transform))
                              : Json(nullptr);
    object["reason"] = guess::reasonText(judgement);
    Json candidates = Json::array();
    for (std::size_t rank = 0; rank < judgement.ranking.size(); ++rank) {
        const guess::Candidate& candidate = judgement.ranking[rank];
        Json entry;
        entry["transform"] = guess::transformId(candidate.transform);
        entry["score"] = std::round(candidate.score * kScoreTenths) / kScoreTenths;
        entry["evidence"] = candidate.evidence;
        entry["command"] = applyCommand(judgement, rank, file);
        candidates.push_back(entry);
    }
    object["candidates"] = candidates;
}

// The banks of a chip: where each lies, what it holds, the lines that select it; `names`: the
// images' paths (none for a split, whose banks are numbered).
void addBankFields(const morvane::run::BankDetails& details, const std::vector<std::string>& names,
                   Json& object) {
    Json banks = Json::array();
    for (const morvane::run::BankEntry& bank : details.banks) {
        Json entry;
        entry["begin"] = bank.begin;
        entry["bytes"] = bank.bytes;
        if (names.empty()) {
            entry["bank"] = bank.image;
        } else {
            entry["image"] = bank.image < names.size()
                                 ? names[bank.image]
                                 : std::string("image ").append(std::to_string(bank.image + 1));
        }
        entry["image_bytes"] = bank.imageBytes;
        entry["mirror"] = bank.mirror;
        entry["swap_word"] = bank.swapWord;
        if (bank.lines) {
            Json lines = Json::object();
            for (const ops::LineLevel& level : *bank.lines) {
                std::string name = std::to_string(level.line);
                name.insert(name.begin(), 'A');
                lines[name] = level.high ? 1 : 0;
            }
            entry["lines"] = lines;
        } else {
            entry["lines"] = nullptr;
        }
        entry["crc32"] = bank.crc32;
        entry["sha1"] = bank.sha1;
        banks.push_back(entry);
    }
    object["chip_bytes"] = details.chipBytes;
    object["active_low"] = details.activeLow;
    object["banks"] = banks;
}

void addJobFields(const JobSpec& job, const BatchLine& line, Json& object) {
    std::visit(Overloaded{
                   [&](const morvane::SplitJob& j) {
                       object["chip"] = line.index;
                       object["ways"] = j.ways;
                       object["width"] = j.width;
                   },
                   [&](const morvane::InterleaveJob& j) { object["width"] = j.width; },
                   [&](const morvane::LinesJob& j) { addLinesFields(j, object); },
                   [&](const morvane::StampJob& j) { object["algorithm"] = j.algorithm; },
                   [&](const morvane::FixsumJob& j) {
                       if (!j.system.empty()) {
                           object["system"] = j.system;
                       }
                   },
                   [&](const morvane::GuessJob& j) { object["apply"] = j.apply; },
                   [&](const morvane::BankJob& j) {
                       object["size"] = j.size;
                       if (j.ways != 0) {
                           object["chip"] = line.index;
                           object["ways"] = j.ways;
                           object["width"] = j.width;
                       }
                       if (j.chunk != 0) {
                           object["chunk"] = line.index;
                           object["chunk_bytes"] = j.chunk;
                       }
                   },
                   [&](const morvane::BankSplitJob& j) {
                       object["split"] = true;
                       object["size"] = j.size;
                       object["bank"] = line.index;
                   },
                   [](const auto&) {},
               },
               job);
}

Json headerValues(const std::vector<ops::HeaderValue>& list) {
    Json map = Json::object();
    for (const ops::HeaderValue& value : list) {
        map[std::string(value.name)] = ops::upperHex(ops::bigEndianBytes(value.value, value.bytes));
    }
    return map;
}

void addRunFields(const JobSpec& job, const BatchLine& line, Json& object) {
    const morvane::run::RunReport& report = line.outcome.report;
    const auto part = [&] {
        object["begin"] = report.begin;
        object["end"] = report.end;
        object["bytes"] = report.resultBytes;
    };
    std::visit(
        Overloaded{
            [&](const morvane::WordJob&) {
                part();
                object["words_changed"] = report.wordsChanged.value_or(0);
            },
            [&](const morvane::InterleaveJob&) { object["bytes"] = report.resultBytes; },
            [&](const morvane::LinesJob&) {
                part();
                if (report.details.type() == typeid(morvane::run::LinesVerified)) {
                    object["verified"] = true;
                }
            },
            [&](const morvane::SumJob&) {
                object["begin"] = report.begin;
                object["end"] = report.end;
                const auto& details =
                    std::any_cast<const morvane::run::SumDetails&>(report.details);
                Json sums = Json::object();
                Json parameters = Json::object();
                for (std::size_t i = 0; i < details.algorithms.size(); ++i) {
                    const ops::ChecksumAlgorithm& algorithm = *details.algorithms[i];
                    const std::string name(algorithm.name);
                    sums[name] = ops::upperHex(details.values[i]);
                    if (algorithm.crc != nullptr) {
                        addCrcParameters(*algorithm.crc, parameters[name]);
                    }
                }
                object["sums"] = sums;
                if (!parameters.empty()) {
                    object["parameters"] = parameters;
                }
            },
            [&](const morvane::StampJob&) {
                part();
                const auto& details =
                    std::any_cast<const morvane::run::StampDetails&>(report.details);
                if (details.algorithm->crc != nullptr) {
                    addCrcParameters(*details.algorithm->crc, object["parameters"]);
                }
                object["at"] = details.layout.at;
                object["appended"] = details.layout.appended;
                object["old"] = ops::upperHex(details.outcome.oldBytes);
                object["new"] = ops::upperHex(details.outcome.newBytes);
            },
            [&](const morvane::FixsumJob&) {
                const auto& check = std::any_cast<const ops::HeaderCheck&>(report.details);
                object["system"] = std::string(ops::systemName(check.system));
                if (!check.layout.empty()) {
                    object["layout"] = check.layout;
                }
                object["offset"] = check.offset;
                object["old"] = headerValues(check.storedValues());
                object["new"] = headerValues(check.expectedValues());
                object["valid"] = check.valid();
                if (check.declaredEnd) {
                    object["declared_end"] = *check.declaredEnd;
                }
                object["bytes"] = report.resultBytes;
            },
            [&](const morvane::GuessJob& j) {
                addGuessFields(std::any_cast<const guess::Judgement&>(report.details),
                               line.sources.front(), object);
                if (j.apply) {
                    object["bytes"] = report.resultBytes;
                }
            },
            [&](const morvane::BankJob&) {
                part();
                addBankFields(std::any_cast<const morvane::run::BankDetails&>(report.details),
                              line.sources, object);
            },
            [&](const morvane::BankSplitJob&) {
                part();
                addBankFields(std::any_cast<const morvane::run::BankDetails&>(report.details), {},
                              object);
            },
            // The comparisons take all their files in one run and report their findings per file
            // compared: no batch offers them.
            [](const morvane::CompareJob&) {}, [](const morvane::ReadsJob&) {},
            [](const morvane::VerifyJob&) {}, [&](const auto&) { part(); }, // split, fit, convert
        },
        job);
}

void addRecordFields(const morvane::run::FileJobOutcome& outcome, Json& object) {
    object["format"] = morvane::formatName(outcome.from);
    object["to"] = morvane::formatName(outcome.to);
    object["base"] = outcome.base;
    if (!outcome.records) {
        return;
    }
    const ops::FlatImage& image = *outcome.records;
    object["records"] = image.facts.records;
    Json ranges = Json::array();
    for (const ops::AddressRange& range : image.ranges) {
        ranges.push_back({range.begin, range.end - 1});
    }
    object["ranges"] = ranges;
    object["start_address"] = image.facts.start ? Json(*image.facts.start) : Json(nullptr);
    object["fill"] = image.filled;
    object["overlaps_same"] = image.overlapsSame;
    object["overlaps_replaced"] = image.overlapsReplaced;
    object["ordered"] = image.facts.ordered;
    object["segment_wraps"] = image.facts.segmentWraps;
}

// The report's name of the job: a word job's code ("101"), else morvane-cli's name of it.
std::string jobName(const JobSpec& job) {
    return std::visit(Overloaded{
                          [](const morvane::WordJob& j) { return morvane::jobCodeText(j.code); },
                          [](const morvane::SplitJob&) { return std::string("split"); },
                          [](const morvane::InterleaveJob&) { return std::string("interleave"); },
                          [](const morvane::FitJob&) { return std::string("fit"); },
                          [](const morvane::ConvertJob&) { return std::string("convert"); },
                          [](const morvane::LinesJob&) { return std::string("lines"); },
                          [](const morvane::SumJob&) { return std::string("sum"); },
                          [](const morvane::StampJob&) { return std::string("stamp"); },
                          [](const morvane::FixsumJob&) { return std::string("fixsum"); },
                          [](const morvane::GuessJob&) { return std::string("guess"); },
                          [](const morvane::BankJob&) { return std::string("bank"); },
                          [](const morvane::BankSplitJob&) { return std::string("bank"); },
                          [](const morvane::CompareJob&) { return std::string("compare"); },
                          [](const morvane::ReadsJob&) { return std::string("reads"); },
                          [](const morvane::VerifyJob&) { return std::string("verify"); },
                          [](const morvane::IdentifyJob&) { return std::string("identify"); },
                          [](const morvane::PatchApplyJob&) { return std::string("patch"); },
                          [](const morvane::PatchCreateJob&) { return std::string("patch"); },
                      },
                      job);
}

const char* statusName(const JobSpec& job, BatchLine::Status status) {
    switch (status) {
    case BatchLine::Status::Written:
        // A run without results (a report) is done rather than written.
        return morvane::resultCount(job) == 0 ? "done" : "written";
    case BatchLine::Status::Skipped:
        return "skipped";
    case BatchLine::Status::Failed:
        break;
    }
    return "failed";
}

} // namespace

std::string batchJsonLine(const JobSpec& asked, const BatchLine& line) {
    // The figures are those of the job as it ran (at the image's addresses).
    const JobSpec& job = line.status == BatchLine::Status::Failed ? asked : line.outcome.job;
    Json object;
    if (morvane::takesAllSources(job)) {
        addPaths(object, "sources", line.sources);
    } else {
        addPath(object, "source", line.sources.at(0));
    }
    if (line.index < line.outcome.results.size()) {
        addPath(object, "result", line.outcome.results[line.index]);
    }
    object["job"] = jobName(job);
    object["status"] = statusName(job, line.status);
    addJobFields(job, line, object);
    switch (line.status) {
    case BatchLine::Status::Written:
        addRunFields(job, line, object);
        if (line.outcome.usesRecords) {
            addRecordFields(line.outcome, object);
        }
        if (line.index < line.outcome.crc32.size()) {
            object["crc32"] =
                QByteArray::fromStdString(line.outcome.crc32[line.index]).toUpper().toStdString();
            object["sha256"] =
                QByteArray::fromStdString(line.outcome.sha256[line.index]).toUpper().toStdString();
        }
        break;
    case BatchLine::Status::Failed:
        object["error"] = line.error;
        addPath(object, "error_path", line.errorPath);
        break;
    case BatchLine::Status::Skipped:
        break;
    }
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}
