#include "cli/job_words.h"

#include "cli/console.h"
#include "cli/job_flags.h"
#include "io/file_error.h"
#include "job/hex.h"
#include "job/job_code.h"

#include <nlohmann/json.hpp>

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

} // namespace

// NEWJOB: each function below has one case per job.

std::string cliName(const JobSpec& job) {
    return std::visit(Overloaded{
                          [](const WordJob& j) { return std::string(wordJobName(j.code)); },
                          [](const SplitJob&) { return std::string("split"); },
                          [](const InterleaveJob&) { return std::string("interleave"); },
                          [](const FitJob&) { return std::string("fit"); },
                          [](const ConvertJob&) { return std::string("convert"); },
                      },
                      job);
}

std::string jsonJobName(const JobSpec& job) {
    if (const auto* word = std::get_if<WordJob>(&job)) {
        return jobCodeText(word->code);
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
    std::visit(Overloaded{
                   [&](const WordJob&) {
                       part();
                       object["words_changed"] = report.wordsChanged.value_or(0);
                   },
                   [&](const SplitJob&) { part(); },
                   [&](const InterleaveJob&) { object["bytes"] = report.resultBytes; },
                   [&](const FitJob&) { part(); },
                   [&](const ConvertJob&) { part(); },
               },
               job);
}

std::optional<std::string> reportLine(const JobSpec& job, const Outcome&) {
    return std::visit(
        Overloaded{
            [](const auto&) { return std::optional<std::string>(); },
        },
        job);
}

std::string skippedSources(const JobSpec& job, const Outcome& outcome) {
    if (outcome.sources.size() > 1) {
        return "the chips";
    }
    return std::holds_alternative<WordJob>(job) ? outcome.sources.front()
                                                : sourceName(outcome.sources.front());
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
                      },
                      job);
}

std::string emptySourceNote(const JobSpec& job) {
    return std::holds_alternative<WordJob>(job) ? " (0 bytes: there are no words to change)"
                                                : " (0 bytes: there is no image)";
}

std::string explainReadError(const JobSpec& job, const std::string& text,
                             const SourceFile& source) {
    if (!std::holds_alternative<WordJob>(job) || text != error_text::kReadBeyondEnd) {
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

std::string jobErrorText(const JobSpec&, const JobError& error) {
    return error.what();
}

} // namespace morvane::cli
