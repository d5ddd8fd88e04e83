#include "cli/job_text.h"

#include "cli/bank_text.h"
#include "cli/checksum_text.h"
#include "cli/commands/words_terms.h"
#include "cli/compare_text.h"
#include "cli/guess_text.h"
#include "cli/identify_text.h"
#include "cli/line_text.h"
#include "cli/patch_text.h"
#include "cli/stream_names.h"
#include "io/file_error.h"
#include "job/hex_text.h"
#include "job/job_code.h"
#include "job/reads_error.h"
#include "run/checksum_run.h"
#include "run/compare_run.h"
#include "run/guess_run.h"
#include "run/identify/identify_job.h"
#include "run/lines_run.h"
#include "run/patch_run.h"
#include "run/results.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <variant>

namespace morvane::cli {
namespace {

using Json = nlohmann::ordered_json;

template <typename... Fs> struct Overloaded : Fs... { using Fs::operator()...; };

std::string joinedSources(const Outcome& outcome) {
    std::string sources;
    for (const std::string& source : outcome.sources) {
        sources += (sources.empty() ? "" : " + ") + sourceName(source);
    }
    return sources;
}

// The chip-set jobs' common line: "FILE: N bytes would be written to RESULT".
std::string bytesLine(const Outcome& outcome) {
    return joinedSources(outcome) + ": " + std::to_string(outcome.report.resultBytes) +
           " bytes would be written to " +
           (outcome.result.empty() ? std::string("the image") : resultName(outcome.result));
}

std::string emptyImageText(const ByteRange& image, const SourceFile& source) {
    const std::optional<std::uint64_t> size = source.size();
    if (size && image.begin >= *size) {
        return "empty image: --begin 0x" + hexTextForm(image.begin) +
               " lies at or past the end of the file (" + std::to_string(*size) + " bytes)";
    }
    if (image.end && *image.end <= image.begin) {
        return "empty image: --end must lie above --begin";
    }
    return "empty image: the stream ends at or before --begin";
}

// The lines in MAME's list order; data lines left straight as the straight list.
Json listJson(const std::vector<unsigned>& from, unsigned straightLines) {
    std::vector<unsigned> list = listOrder(from);
    if (list.empty()) {
        for (unsigned line = straightLines; line-- > 0;) {
            list.push_back(line);
        }
    }
    return list;
}

// The permutation as typed in any form, in MAME's list form, and its inverse: a run can be
// repeated or pasted into an emulator's driver.
void addLinesFields(const LinesJob& job, Json& object) {
    const auto permutation = [](const LineMap& map) {
        Json lines = Json::object();
        lines["data"] = listJson(map.data, map.dataLines);
        lines["address"] = listJson(map.address, 0);
        return lines;
    };
    object["direction"] = job.direction == LineDirection::FromChip ? "from-chip" : "to-chip";
    object["permutation"] = permutation(job.map);
    object["inverse"] = permutation(inverse(job.map));
    object["xor"] = hexTextForm(job.key, job.map.dataLines / 4);
}

// "FILE: NAME=VALUE ..." of a sum.
std::string sumLine(const Outcome& outcome) {
    const auto& details = std::any_cast<const run::SumDetails&>(outcome.report.details);
    std::string line = sourceName(outcome.sources.front());
    // A record FILE's values are those of its image, not of its text: which image, said.
    if (outcome.records && outcome.records->image) {
        const ops::FlatImage& image = *outcome.records->image;
        const std::uint64_t first = image.layout.base + outcome.report.begin;
        const std::uint64_t end = image.layout.base + outcome.report.end;
        line += " (" + std::string(formatName(outcome.records->from)) + " image 0x" +
                hexTextForm(first) + "-0x" + hexTextForm(std::max(end, first + 1) - 1);
        std::uint64_t held = 0; // bytes of the part that records gave
        for (const ops::AddressRange& range : image.ranges) {
            const std::uint64_t from = std::max(range.begin, first);
            const std::uint64_t to = std::min(range.end, end);
            held += to > from ? to - from : 0;
        }
        if (held < end - first) {
            line += ", holes as " + hexTextForm(outcome.records->fill, 2);
        }
        line += ")";
    }
    line += ":";
    for (std::size_t i = 0; i < details.algorithms.size(); ++i) {
        line.append(" ").append(details.algorithms[i]->name).append("=");
        line.append(ops::upperHex(details.values[i]));
    }
    return line;
}

// The new values: named when there are several.
std::string expectedText(const ops::HeaderCheck& check) {
    const std::vector<ops::HeaderValue> values = check.expectedValues();
    return values.size() == 1 ? ops::upperHex(ops::bigEndianBytes(values[0].value, values[0].bytes))
                              : headerValuesText(values);
}

// "genesis checksum 1234 -> 8080", or "... 8080, correct" when nothing changes.
std::string fixWords(const ops::HeaderCheck& check) {
    std::string words = headerName(check) + " " + headerValuesText(check.storedValues());
    if (check.valid()) {
        words += ", correct";
    } else {
        words += " -> " + expectedText(check);
    }
    if (check.declaredEnd) {
        words += " (summed to the file's end; the header at 0x1A4 says the ROM ends at 0x" +
                 hexTextForm(*check.declaredEnd) + ")";
    }
    return words;
}

const ops::guess::Judgement& judgementOf(const Outcome& outcome) {
    return std::any_cast<const ops::guess::Judgement&>(outcome.report.details);
}

// The guess's report of a FILE (of its part, as typed), with the result written under --apply.
std::string guessLine(const GuessJob& job, const Outcome& outcome) {
    const std::string& file = outcome.sources.front();
    const ops::guess::Judgement& judgement = judgementOf(outcome);
    std::string line =
        sourceName(file) + ": " + verdictText(judgement) + rankingLines(judgement, &file, job.part);
    if (outcome.status == Outcome::Status::DryRun) {
        return line + "\n  " + std::to_string(outcome.report.resultBytes) +
               " bytes would be written (dry run)";
    }
    if (!outcome.result.empty()) {
        line += "\n  written: " + resultName(outcome.result);
    }
    return line;
}

// compare's report: each OTHER against GOOD, the first source.
std::string compareLines(const Outcome& outcome) {
    const auto& details = std::any_cast<const run::CompareDetails&>(outcome.report.details);
    std::string text;
    for (std::size_t i = 0; i < details.others.size(); ++i) {
        if (i != 0) {
            text += '\n';
        }
        text += explanationText(details.others[i], outcome.sources.front(),
                                outcome.sources.at(i + 1), details.base);
    }
    return text;
}

std::string verifyLines(const Outcome& outcome) {
    const auto& details = std::any_cast<const run::VerifyDetails&>(outcome.report.details);
    return sourceName(outcome.sources.at(1)) + " against " + sourceName(outcome.sources.front()) +
           ": " + verifyText(details.explanation, details.program, details.base);
}

std::string readsLines(const Outcome& outcome) {
    const auto& details = std::any_cast<const run::ReadsDetails&>(outcome.report.details);
    std::string line = joinedSources(outcome) + ": " + readsText(details.reads, details.base);
    if (outcome.status == Outcome::Status::DryRun) {
        return line + "\n  the majority's " + std::to_string(outcome.report.resultBytes) +
               " bytes would be written to " +
               (outcome.result.empty() ? std::string("the image") : resultName(outcome.result));
    }
    if (!outcome.result.empty() && outcome.result != run::kStandardStream && !outcome.streamed) {
        line += "\n  majority: " + resultName(outcome.result);
    }
    return line;
}

const run::IdentifyDetails& identifyOf(const Outcome& outcome) {
    return std::any_cast<const run::IdentifyDetails&>(outcome.report.details);
}

IdentifyWording wordingOf(const IdentifyJob& job) {
    IdentifyWording wording;
    wording.all = job.all;
    if (!job.nearSet.empty()) {
        wording.nearSet = job.nearSet;
    }
    wording.datArgs = job.dats;
    return wording;
}

std::string withoutLastBreak(std::string text) {
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// identify's report of a FILE, with the view written under --apply.
std::string identifyLine(const IdentifyJob& job, const Outcome& outcome) {
    const run::IdentifyDetails& details = identifyOf(outcome);
    std::string text = withoutLastBreak(identifyText(*details.identity, details.dats->index(),
                                                     outcome.sources.front(), wordingOf(job)));
    if (outcome.status == Outcome::Status::DryRun && job.apply) {
        text += "\n  " + std::to_string(outcome.report.resultBytes) +
                " bytes would be written to " +
                (outcome.result.empty() ? std::string("the view") : resultName(outcome.result)) +
                " (dry run)";
    } else if (!outcome.result.empty()) {
        text += "\n  written: " + resultName(outcome.result);
    }
    return text;
}

} // namespace

// NEWJOB: each function below has one case per job.

std::string cliName(const JobSpec& job) {
    return std::visit(Overloaded{
                          [](const WordJob& j) { return std::string(wordJobName(j.code)); },
                          [](const SplitJob&) { return std::string("split"); },
                          [](const InterleaveJob&) { return std::string("interleave"); },
                          [](const FitJob&) { return std::string("fit"); },
                          [](const ConvertJob&) { return std::string("convert"); },
                          [](const LinesJob&) { return std::string("lines"); },
                          [](const SumJob&) { return std::string("sum"); },
                          [](const StampJob&) { return std::string("stamp"); },
                          [](const FixsumJob&) { return std::string("fixsum"); },
                          [](const GuessJob&) { return std::string("guess"); },
                          [](const IdentifyJob&) { return std::string("identify"); },
                          [](const PatchApplyJob&) { return std::string("patch"); },
                          [](const PatchCreateJob&) { return std::string("patch"); },
                          [](const BankJob&) { return std::string("bank"); },
                          [](const BankSplitJob&) { return std::string("bank"); },
                          [](const CompareJob&) { return std::string("compare"); },
                          [](const ReadsJob&) { return std::string("compare --reads"); },
                          [](const VerifyJob&) { return std::string("verify"); },
                      },
                      job);
}

std::string jsonJobName(const JobSpec& job) {
    if (const auto* word = std::get_if<WordJob>(&job)) {
        return jobCodeText(word->code);
    }
    if (std::holds_alternative<ReadsJob>(job)) {
        return "reads";
    }
    return cliName(job);
}

void addJobFields(const JobSpec& job, const Outcome& outcome, Json& object) {
    std::visit(Overloaded{
                   [](const WordJob&) {},
                   [&](const SplitJob& j) {
                       object["chip"] = outcome.index;
                       object["ways"] = j.ways;
                       object["width"] = j.width;
                   },
                   [&](const InterleaveJob& j) { object["width"] = j.width; },
                   [](const FitJob&) {},
                   [](const ConvertJob&) {},
                   [&](const LinesJob& j) { addLinesFields(j, object); },
                   [](const SumJob&) {},
                   [&](const StampJob& j) { object["algorithm"] = j.algorithm; },
                   [&](const FixsumJob& j) {
                       if (!j.system.empty()) {
                           object["system"] = j.system;
                       }
                   },
                   [&](const GuessJob& j) { object["apply"] = j.apply; },
                   [&](const IdentifyJob& j) { object["apply"] = j.apply; },
                   [&](const PatchApplyJob& j) {
                       object["mode"] = "apply";
                       if (j.chips > 0) {
                           object["chip"] = outcome.index;
                           object["ways"] = j.chips;
                           object["width"] = j.chipWidth;
                       }
                   },
                   [&](const PatchCreateJob& j) {
                       object["mode"] = "create";
                       object["search"] = j.search == PatchSearch::Linear ? "linear"
                                          : j.search == PatchSearch::Best ? "best"
                                                                          : "delta";
                   },
                   [&](const BankJob& j) {
                       object["size"] = j.size;
                       if (j.ways != 0) {
                           object["chip"] = outcome.index;
                           object["ways"] = j.ways;
                           object["width"] = j.width;
                       }
                       if (j.chunk != 0) {
                           object["chunk"] = outcome.index;
                           object["chunk_bytes"] = j.chunk;
                       }
                   },
                   [&](const BankSplitJob& j) {
                       object["split"] = true;
                       object["size"] = j.size;
                       object["bank"] = outcome.index;
                   },
                   [](const CompareJob&) {},
                   [](const ReadsJob&) {},
                   [&](const VerifyJob& j) { object["can_program"] = j.canProgram; },
               },
               job);
}

void addRunFields(const JobSpec& job, const Outcome& outcome, Json& object) {
    const run::RunReport& report = outcome.report;
    const auto part = [&] {
        object["begin"] = report.begin;
        object["end"] = report.end;
        object["bytes"] = report.resultBytes;
    };
    std::visit(
        Overloaded{
            [&](const WordJob&) {
                part();
                object["words_changed"] = report.wordsChanged.value_or(0);
            },
            [&](const SplitJob&) { part(); },
            [&](const InterleaveJob&) { object["bytes"] = report.resultBytes; },
            [&](const FitJob&) { part(); },
            [&](const ConvertJob&) { part(); },
            [&](const LinesJob&) {
                part();
                if (report.details.type() == typeid(run::LinesVerified)) {
                    object["verified"] = true;
                }
            },
            [&](const SumJob&) {
                object["begin"] = report.begin;
                object["end"] = report.end;
                const auto& details = std::any_cast<const run::SumDetails&>(report.details);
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
            [&](const StampJob&) {
                part();
                const auto& details = std::any_cast<const run::StampDetails&>(report.details);
                if (details.algorithm->crc != nullptr) {
                    addCrcParameters(*details.algorithm->crc, object["parameters"]);
                }
                object["at"] = details.layout.at;
                object["appended"] = details.layout.appended;
                object["old"] = ops::upperHex(details.outcome.oldBytes);
                object["new"] = ops::upperHex(details.outcome.newBytes);
            },
            [&](const FixsumJob&) {
                const auto& check = std::any_cast<const ops::HeaderCheck&>(report.details);
                object["system"] = std::string(ops::systemName(check.system));
                if (!check.layout.empty()) {
                    object["layout"] = check.layout;
                }
                object["offset"] = check.offset;
                if (check.copierHeader != 0) {
                    object["copier_header"] = check.copierHeader;
                }
                const auto values = [](const std::vector<ops::HeaderValue>& list) {
                    Json map = Json::object();
                    for (const ops::HeaderValue& value : list) {
                        map[std::string(value.name)] =
                            ops::upperHex(ops::bigEndianBytes(value.value, value.bytes));
                    }
                    return map;
                };
                object["old"] = values(check.storedValues());
                object["new"] = values(check.expectedValues());
                object["valid"] = check.valid();
                if (check.declaredEnd) {
                    object["declared_end"] = *check.declaredEnd;
                }
                object["bytes"] = report.resultBytes;
            },
            [&](const GuessJob& j) {
                object["begin"] = report.begin;
                object["end"] = report.end;
                addGuessFields(judgementOf(outcome), outcome.sources.front(), object, j.part);
                if (j.apply) {
                    object["bytes"] = report.resultBytes;
                }
            },
            [&](const IdentifyJob& j) {
                const run::IdentifyDetails& details = identifyOf(outcome);
                Json fields = identifyJson(*details.identity, details.dats->index(),
                                           outcome.sources.front(), wordingOf(j));
                for (auto& [key, value] : fields.items()) {
                    if (key != "source") {
                        object[key] = value;
                    }
                }
                if (j.apply) {
                    object["bytes"] = report.resultBytes;
                }
            },
            [&](const BankJob&) {
                part();
                addBankFields(std::any_cast<const run::BankDetails&>(report.details),
                              outcome.sources, object);
            },
            [&](const BankSplitJob&) {
                part();
                addBankFields(std::any_cast<const run::BankDetails&>(report.details), {}, object);
            },
            // One object per OTHER (perSourceFields) holds compare's answer.
            [](const CompareJob&) {},
            [&](const ReadsJob&) {
                part();
                const auto& details = std::any_cast<const run::ReadsDetails&>(report.details);
                addReadsFields(details.reads, details.base, object);
            },
            [&](const VerifyJob&) {
                object["begin"] = report.begin;
                object["end"] = report.end;
                const auto& details = std::any_cast<const run::VerifyDetails&>(report.details);
                addVerifyFields(details.explanation, details.program, details.base, object);
            },
            [&](const PatchApplyJob& j) {
                addPatchApplyFields(j, outcome, object);
                object["bytes"] = report.resultBytes;
            },
            [&](const PatchCreateJob&) { addPatchCreateFields(outcome, object); },
        },
        job);
}

std::vector<Json> perSourceFields(const JobSpec& job, const Outcome& outcome) {
    std::vector<Json> objects;
    const auto* compare = std::get_if<CompareJob>(&job);
    const bool ran =
        outcome.status == Outcome::Status::Written || outcome.status == Outcome::Status::DryRun;
    if (compare == nullptr || !ran) {
        return objects;
    }
    const auto& details = std::any_cast<const run::CompareDetails&>(outcome.report.details);
    for (std::size_t i = 0; i < details.others.size(); ++i) {
        Json object;
        addExplanationFields(details.others[i], outcome.sources.front(), outcome.sources.at(i + 1),
                             details.base, object);
        objects.push_back(std::move(object));
    }
    return objects;
}

bool reportsDifference(const JobSpec& job, const Outcome& outcome) {
    const bool ran =
        outcome.status == Outcome::Status::Written || outcome.status == Outcome::Status::DryRun;
    if (!ran) {
        return false;
    }
    return std::visit(Overloaded{
                          [&](const CompareJob&) {
                              const auto& details =
                                  std::any_cast<const run::CompareDetails&>(outcome.report.details);
                              return std::any_of(details.others.begin(), details.others.end(),
                                                 [](const ops::compare::Explanation& e) {
                                                     return e.rung != ops::compare::Rung::Identical;
                                                 });
                          },
                          [&](const ReadsJob&) {
                              return !std::any_cast<const run::ReadsDetails&>(
                                          outcome.report.details)
                                          .reads.consistent();
                          },
                          [&](const VerifyJob& j) {
                              const auto& details =
                                  std::any_cast<const run::VerifyDetails&>(outcome.report.details);
                              if (j.canProgram) {
                                  return !details.program->canProgram();
                              }
                              const ops::compare::Explanation& e = details.explanation;
                              return !(e.residual.none() && e.goodSize == e.otherSize);
                          },
                          [](const auto&) { return false; },
                      },
                      job);
}

std::optional<std::string> reportLine(const JobSpec& job, const Outcome& outcome) {
    const bool ran =
        outcome.status == Outcome::Status::Written || outcome.status == Outcome::Status::DryRun;
    return std::visit(
        Overloaded{
            [&](const SumJob&) { return ran ? std::optional(sumLine(outcome)) : std::nullopt; },
            [&](const FixsumJob& j) -> std::optional<std::string> {
                // A result on standard output takes it alone.
                if (!ran || outcome.result == run::kStandardStream || outcome.streamed ||
                    outcome.status == Outcome::Status::DryRun) {
                    return std::nullopt;
                }
                const auto& check = std::any_cast<const ops::HeaderCheck&>(outcome.report.details);
                const std::string line =
                    sourceName(outcome.sources.front()) + ": " + fixWords(check);
                return j.check ? line : line + " (" + resultName(outcome.result) + ")";
            },
            [&](const GuessJob& j) -> std::optional<std::string> {
                // A result on standard output takes it alone.
                if (!ran || outcome.result == run::kStandardStream || outcome.streamed) {
                    return std::nullopt;
                }
                return guessLine(j, outcome);
            },
            [&](const IdentifyJob& j) -> std::optional<std::string> {
                // A result on standard output takes it alone.
                if (!ran || outcome.result == run::kStandardStream || outcome.streamed) {
                    return std::nullopt;
                }
                return identifyLine(j, outcome);
            },
            [&](const PatchApplyJob& j) -> std::optional<std::string> {
                // A result on standard output takes it alone; a chip set's line comes once.
                if (!ran || outcome.result == run::kStandardStream || outcome.streamed ||
                    outcome.status == Outcome::Status::DryRun) {
                    return std::nullopt;
                }
                std::string line = outcome.index == 0 ? patchLine(j, outcome) + "\n  " : "  ";
                return line + "written: " + resultName(outcome.result);
            },
            [&](const BankJob&) -> std::optional<std::string> {
                // The table once, before the first result's path; a result on standard output
                // takes it alone.
                if (!ran || outcome.index != 0 || outcome.result == run::kStandardStream ||
                    outcome.streamed || outcome.status == Outcome::Status::DryRun) {
                    return std::nullopt;
                }
                const auto& details =
                    std::any_cast<const run::BankDetails&>(outcome.report.details);
                return bankTable(details, outcome.sources, false) + "\n" +
                       resultName(outcome.result);
            },
            [&](const BankSplitJob&) -> std::optional<std::string> {
                if (!ran || outcome.index != 0 || outcome.status == Outcome::Status::DryRun) {
                    return std::nullopt;
                }
                const auto& details =
                    std::any_cast<const run::BankDetails&>(outcome.report.details);
                return sourceName(outcome.sources.front()) + ": " + bankTable(details, {}, true) +
                       "\n" + resultName(outcome.result);
            },
            [&](const CompareJob&) {
                return ran ? std::optional(compareLines(outcome)) : std::nullopt;
            },
            [&](const VerifyJob&) {
                return ran ? std::optional(verifyLines(outcome)) : std::nullopt;
            },
            [&](const ReadsJob&) -> std::optional<std::string> {
                // A result on standard output takes it alone.
                if (!ran || outcome.result == run::kStandardStream || outcome.streamed) {
                    return std::nullopt;
                }
                return readsLines(outcome);
            },
            [](const auto&) { return std::optional<std::string>(); },
        },
        job);
}

bool answered(const JobSpec& job, const Outcome& outcome) {
    const bool ran =
        outcome.status == Outcome::Status::Written || outcome.status == Outcome::Status::DryRun;
    if (!ran || !std::holds_alternative<IdentifyJob>(job)) {
        return true;
    }
    return identified(*identifyOf(outcome).identity);
}

std::string sourceWords(const JobSpec& job, const std::string& path) {
    return std::holds_alternative<WordJob>(job) ? path : sourceName(path);
}

std::string skippedSources(const JobSpec& job, const Outcome& outcome) {
    // A patch run's sources are files of different kinds: each is named.
    if (std::holds_alternative<PatchApplyJob>(job) || std::holds_alternative<PatchCreateJob>(job)) {
        std::string named;
        for (const std::string& source : outcome.sources) {
            named += (named.empty() ? "" : " + ") + sourceName(source);
        }
        return named;
    }
    if (outcome.sources.size() > 1) {
        return std::holds_alternative<BankJob>(job)    ? "the images"
               : std::holds_alternative<ReadsJob>(job) ? "the reads"
                                                       : "the chips";
    }
    return sourceWords(job, outcome.sources.front());
}

std::string dryRunWords(const WordJob& job, const Outcome& outcome) {
    return outcome.sources.at(0) + ": " + std::to_string(outcome.report.wordsChanged.value_or(0)) +
           " of " + std::to_string(outcome.report.resultBytes / kWordBytes) +
           " words would change (job " + jobCodeText(job.code) + ")";
}

std::string dryRunWords(const SplitJob& job, const Outcome& outcome) {
    return bytesLine(outcome) + " (chip " + std::to_string(outcome.index) + " of " +
           std::to_string(job.ways) + ")";
}

std::string dryRunWords(const InterleaveJob&, const Outcome& outcome) {
    return bytesLine(outcome);
}

std::string dryRunWords(const FitJob&, const Outcome& outcome) {
    return bytesLine(outcome);
}

std::string dryRunWords(const ConvertJob&, const Outcome& outcome) {
    return bytesLine(outcome);
}

std::string dryRunWords(const LinesJob& job, const Outcome& outcome) {
    return bytesLine(outcome) + (job.verify ? " (its inverse is the source)" : "");
}

std::string dryRunWords(const SumJob&, const Outcome& outcome) {
    return sumLine(outcome);
}

std::string dryRunWords(const StampJob&, const Outcome& outcome) {
    const auto& details = std::any_cast<const run::StampDetails&>(outcome.report.details);
    return sourceName(outcome.sources.front()) + ": " + std::string(details.algorithm->name) + " " +
           ops::upperHex(details.outcome.newBytes) + " would be written " +
           (details.layout.appended ? std::string("after the image")
                                    : "at 0x" + hexTextForm(details.layout.at)) +
           " (" + std::to_string(outcome.report.resultBytes) + " bytes)";
}

std::string dryRunWords(const FixsumJob&, const Outcome& outcome) {
    const auto& check = std::any_cast<const ops::HeaderCheck&>(outcome.report.details);
    return sourceName(outcome.sources.front()) + ": " + fixWords(check) + " (dry run)";
}

std::string dryRunWords(const GuessJob& job, const Outcome& outcome) {
    return guessLine(job, outcome);
}

std::string dryRunWords(const IdentifyJob& job, const Outcome& outcome) {
    return identifyLine(job, outcome);
}

std::string dryRunWords(const PatchApplyJob& job, const Outcome& outcome) {
    const std::string target =
        outcome.result.empty() ? std::string("the result") : resultName(outcome.result);
    const std::string written = "  " + std::to_string(outcome.report.resultBytes) +
                                " bytes would be written to " + target + " (dry run)";
    return outcome.index == 0 ? patchLine(job, outcome) + "\n" + written : written;
}

std::string dryRunWords(const PatchCreateJob&, const Outcome& outcome) {
    const run::PatchCreateReport& created = createReportOf(outcome);
    return joinedSources(outcome) + ": a " + created.format + " patch of " +
           bytesText(created.result.bytes) + " would be written to " +
           (outcome.result.empty() ? std::string("the patch") : resultName(outcome.result)) +
           " (checked: it gives the modified image back)";
}
std::string dryRunWords(const BankJob&, const Outcome& outcome) {
    const std::string line = bytesLine(outcome);
    if (outcome.index != 0) {
        return line;
    }
    const auto& details = std::any_cast<const run::BankDetails&>(outcome.report.details);
    return bankTable(details, outcome.sources, false) + "\n" + line;
}

std::string dryRunWords(const BankSplitJob&, const Outcome& outcome) {
    const std::string line = bytesLine(outcome);
    if (outcome.index != 0) {
        return line;
    }
    const auto& details = std::any_cast<const run::BankDetails&>(outcome.report.details);
    return sourceName(outcome.sources.front()) + ": " + bankTable(details, {}, true) + "\n" + line;
}
std::string dryRunWords(const CompareJob&, const Outcome& outcome) {
    return compareLines(outcome);
}

std::string dryRunWords(const ReadsJob&, const Outcome& outcome) {
    return readsLines(outcome);
}

std::string dryRunWords(const VerifyJob&, const Outcome& outcome) {
    return verifyLines(outcome);
}

std::string emptyBlockText(const JobSpec& job, const SourceFile& source) {
    return std::visit(Overloaded{
                          [&](const WordJob& j) {
                              const std::optional<std::uint64_t> size = source.size();
                              if (size && j.block.begin >= *size) {
                                  return "empty block: --begin 0x" + hexTextForm(j.block.begin) +
                                         " lies at or past the end of the file (" +
                                         std::to_string(*size) + " bytes)";
                              }
                              return std::string("empty block: --end must lie above --begin");
                          },
                          [&](const SplitJob& j) { return emptyImageText(j.image, source); },
                          [&](const InterleaveJob&) { return emptyImageText({}, source); },
                          [&](const FitJob& j) { return emptyImageText(j.image, source); },
                          [&](const ConvertJob& j) { return emptyImageText(j.image, source); },
                          [&](const LinesJob& j) {
                              const std::string text = emptyImageText(j.block, source);
                              return "empty block" + text.substr(text.find(':'));
                          },
                          [&](const SumJob& j) { return emptyImageText(j.part, source); },
                          [&](const StampJob& j) { return emptyImageText(j.part, source); },
                          [&](const FixsumJob&) { return emptyImageText({}, source); },
                          [&](const GuessJob& j) { return emptyImageText(j.part, source); },
                          [&](const IdentifyJob&) { return emptyImageText({}, source); },
                          [&](const PatchApplyJob&) { return emptyImageText({}, source); },
                          [&](const PatchCreateJob&) { return emptyImageText({}, source); },
                          [&](const BankJob&) { return emptyImageText({}, source); },
                          [&](const BankSplitJob&) { return emptyImageText({}, source); },
                          [&](const CompareJob& j) { return emptyImageText(j.part, source); },
                          [&](const ReadsJob& j) { return emptyImageText(j.part, source); },
                          [&](const VerifyJob& j) { return emptyImageText(j.part, source); },
                      },
                      job);
}

std::string emptySourceNote(const JobSpec& job) {
    return std::holds_alternative<WordJob>(job) ? " (0 bytes: there are no words to change)"
                                                : " (0 bytes: there is no image)";
}

std::string explainReadError(const JobSpec& job, const JobError& error, const SourceFile& source) {
    const std::string text = jobErrorText(job, error, source.path());
    const auto* file = dynamic_cast<const FileError*>(&error);
    if (!std::holds_alternative<WordJob>(job) || file == nullptr ||
        file->fault != FileFault::ReadBeyondEnd) {
        return text;
    }
    const std::optional<std::uint64_t> size = source.size();
    if (size && *size % kWordBytes != 0) {
        return text + " (odd size: " + std::to_string(*size) +
               " bytes; a file holds whole 16-bit words)";
    }
    if (size) {
        return text + " (the file shrank below its " + std::to_string(*size) +
               " bytes during the run)";
    }
    return text + " (odd size; a file holds whole 16-bit words)";
}

namespace {

// A chip set's sizes that do not go together, with the flags that set them.
std::string chipSetText(const ChipSetError& chips) {
    const std::uint64_t bytes = chips.bytes.value_or(0);
    switch (chips.fault) {
    case ChipSetError::Fault::NotWholeBusWords:
        return "the image's " + bytesText(bytes) + " are not a multiple of " +
               bytesText(chips.size) + " (--ways " + std::to_string(chips.ways) + " x --width " +
               std::to_string(chips.width) + "), so they do not split into whole chips";
    case ChipSetError::Fault::ChipNotWholeWidth:
        return "chips of " + bytesText(bytes) + " are not a multiple of --width " +
               std::to_string(chips.width);
    case ChipSetError::Fault::ImageLargerThanSize:
        return (chips.bytes ? "the image (" + bytesText(bytes) + ")" : std::string("the image")) +
               " is larger than the size to fit (" + bytesText(chips.size) +
               "); --crop cuts it to that size";
    case ChipSetError::Fault::SizeNotMultiple:
        break;
    }
    return "--mirror repeats the image (" + bytesText(bytes) + ") whole, so the size to fit (" +
           bytesText(chips.size) + ") must be a multiple of it";
}

} // namespace

std::string jobErrorText(const JobSpec& job, const JobError& error, const std::string& file) {
    if (const auto* conflict = dynamic_cast<const run::PatchConflictError*>(&error)) {
        return patchConflictText(*conflict);
    }
    if (const auto* patchError = dynamic_cast<const ops::patch::PatchError*>(&error)) {
        std::string text =
            (patchError->offset ? "offset " + ops::patch::hexOffset(*patchError->offset) + ": "
                                : std::string()) +
            patchError->detail;
        // A patch that checks its source only as it goes (VCDIFF, PPF) had no layout tried: the
        // CRC-32 the ROM should have lets them be.
        const auto* apply = std::get_if<PatchApplyJob>(&job);
        if (apply != nullptr && apply->patches == 1 && apply->repair && !apply->expectCrc &&
            !run::crcInName(patchError->path) &&
            patchError->fault == ops::patch::PatchError::Fault::SourceMismatch &&
            dynamic_cast<const run::PatchSourceError*>(&error) == nullptr) {
            text += "; no other layout of the ROM was tried: --expect-crc HEX (the CRC-32 of the "
                    "ROM the patch was made for) has them tried";
        }
        return text;
    }
    if (const auto* bank = dynamic_cast<const ops::BankError*>(&error)) {
        return bankErrorText(*bank, {});
    }
    if (const auto* reads = dynamic_cast<const ReadsError*>(&error);
        reads != nullptr && reads->fault == ReadsError::Fault::Tie) {
        return std::string(error.what()) + "; an odd number of reads always has a majority";
    }
    if (const auto* chips = dynamic_cast<const ChipSetError*>(&error)) {
        return chipSetText(*chips);
    }
    if (const auto* unapplied = dynamic_cast<const run::IdentifyApplyError*>(&error)) {
        // The report follows on the lines below the FILE's name.
        std::string text = std::string(error.what()).insert(0, "--apply: ");
        if (unapplied->reason != run::IdentifyApplyError::Reason::Blank) {
            const auto* identify = std::get_if<IdentifyJob>(&job);
            const std::string report =
                identifyText(*unapplied->details.identity, unapplied->details.dats->index(), file,
                             identify ? wordingOf(*identify) : IdentifyWording{});
            // The report's first line without the FILE's name, which the message starts with.
            text += "\n " + withoutLastBreak(report.substr(report.find(':') + 1));
        }
        return text;
    }
    if (const auto* abstained = dynamic_cast<const run::GuessAbstainedError*>(&error)) {
        // The ranking follows on the lines below the FILE's name.
        return verdictText(abstained->judgement) + "; --apply wrote nothing" +
               rankingLines(abstained->judgement, nullptr);
    }
    if (const auto* lines = dynamic_cast<const LineError*>(&error)) {
        return lineFaultText(*lines);
    }
    if (const auto* mismatch = dynamic_cast<const ops::HeaderMismatchError*>(&error)) {
        return headerName(mismatch->check) + " " +
               headerValuesText(mismatch->check.storedValues()) + ", should be " +
               expectedText(mismatch->check);
    }
    if (const auto* header = dynamic_cast<const ops::HeaderError*>(&error);
        header != nullptr && header->fault == ops::HeaderError::Fault::ByteSwapped) {
        return byteSwappedText(*header);
    }
    return errorWords(error);
}

std::string errorWords(const JobError& error) {
    if (const auto* file = dynamic_cast<const FileError*>(&error)) {
        return faultWords(file->fault, file->code);
    }
    return error.what();
}

std::optional<std::string> jobErrorPath(const JobSpec&, const JobError& error) {
    return run::patchErrorPath(error);
}

std::string errorWords(const CommitProblem& problem) {
    return problem.fileError ? errorWords(*problem.fileError) : problem.text;
}

bool isVerdict(const JobError& error) {
    const auto* reads = dynamic_cast<const ReadsError*>(&error);
    return dynamic_cast<const ops::HeaderMismatchError*>(&error) != nullptr ||
           dynamic_cast<const run::GuessAbstainedError*>(&error) != nullptr ||
           dynamic_cast<const run::IdentifyApplyError*>(&error) != nullptr ||
           (reads != nullptr && reads->fault == ReadsError::Fault::Tie);
}

std::optional<std::uint64_t> jobErrorOffset(const JobSpec&, const JobError& error) {
    return run::patchErrorOffset(error);
}

} // namespace morvane::cli
