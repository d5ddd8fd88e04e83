#include "cli/chip_files.h"

#include "io/digest.h"
#include "io/file_error.h"
#include "job/hex.h"
#include "io/paths.h"
#include "io/result_file.h"
#include "io/source_file.h"
#include "run/chip_run.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <vector>

namespace morvane::cli {
namespace {

constexpr std::string_view kStandardInputName = "standard input";
constexpr std::string_view kStandardOutputName = "standard output";
constexpr std::size_t kPairWays = 2;

// An error that names the path it is about: a source when reading failed, a result when
// writing failed.
struct PathError {
    std::string path;
    std::string text;
};

// What became of one result of a chip-set job.
struct ChipOutcome {
    enum class Status { Written, DryRun, Skipped, Failed };

    std::vector<std::string> sources; // split, fit: the FILE; interleave: the chips
    std::string result;               // "-" for standard output; empty: not named (dry run)
    std::optional<std::size_t> chip;  // split: the chip's index in bus order
    bool existed = false;             // the result was there before (-n skips the set)
    Status status = Status::Failed;
    ChipReport report; // Written and DryRun
    std::optional<std::string> crc32;
    std::optional<std::string> sha256;
    std::string errorPath; // Failed: the path the error is about
    std::string error;
};

std::string sourceName(const std::string& path) {
    return path == kStandardStream ? std::string(kStandardInputName) : path;
}

std::string resultName(const std::string& path) {
    return path == kStandardStream ? std::string(kStandardOutputName) : path;
}

const char* jobName(ChipJob job) {
    switch (job) {
    case ChipJob::Split:
        return "split";
    case ChipJob::Interleave:
        return "interleave";
    case ChipJob::Fit:
    case ChipJob::None:
        break;
    }
    return "fit";
}

const char* statusName(ChipOutcome::Status status) {
    switch (status) {
    case ChipOutcome::Status::Written:
        return "written";
    case ChipOutcome::Status::DryRun:
        return "dry-run";
    case ChipOutcome::Status::Skipped:
        return "skipped";
    case ChipOutcome::Status::Failed:
        break;
    }
    return "failed";
}

using RunSet =
    std::function<ChipReport(std::span<ByteSink* const> sinks, const ChipCallbacks& callbacks)>;

class ChipRunner {
  public:
    ChipRunner(const CliOptions& options, Console& console)
        : options_(options), console_(console) {}

    void split(const std::string& path);
    void fit(const std::string& path);
    void interleave();
    bool anyFailed() const { return anyFailed_; }

  private:
    // Opens the results, runs, commits them together and reports each.
    void runSet(std::vector<ChipOutcome>& outcomes, std::span<SourceFile* const> sources,
                const RunSet& run);
    // Checks the results' names (-n, a source under a result's name) and opens them; false when
    // the set is skipped.
    bool openResults(std::vector<ChipOutcome>& outcomes, std::span<SourceFile* const> sources,
                     std::vector<std::unique_ptr<ResultFile>>& files);
    std::string emptyPartText(const SourceFile& source) const;
    std::string resultDir(const std::string& source) const;
    void report(const std::vector<ChipOutcome>& outcomes);
    std::string jsonLine(const ChipOutcome& outcome) const;
    std::string dryRunLine(const ChipOutcome& outcome) const;

    const CliOptions& options_;
    Console& console_;
    bool anyFailed_ = false;
};

SourceFile openSource(const std::string& path) {
    try {
        return path == kStandardStream ? SourceFile::standardInput() : SourceFile::open(path);
    } catch (const JobError& e) {
        throw PathError{sourceName(path), e.what()};
    }
}

ImagePart imagePart(const CliOptions& options) {
    return {options.begin, options.end};
}

std::string ChipRunner::resultDir(const std::string& source) const {
    return options_.outDir.empty() ? directoryPart(source) : options_.outDir;
}

std::string ChipRunner::emptyPartText(const SourceFile& source) const {
    const std::optional<std::uint64_t> size = source.size();
    if (size && options_.begin >= *size) {
        return "empty image: --begin 0x" + hexTextForm(options_.begin) +
               " lies at or past the end of the file (" + std::to_string(*size) + " bytes)";
    }
    if (options_.end && *options_.end <= options_.begin) {
        return "empty image: --end must lie above --begin";
    }
    return "empty image: the stream ends at or before --begin";
}

void ChipRunner::split(const std::string& path) {
    const ChipOptions& chip = options_.chip;
    std::vector<ChipOutcome> outcomes(chip.ways);
    for (std::size_t k = 0; k < chip.ways; ++k) {
        outcomes[k].sources = {path};
        outcomes[k].chip = k;
        outcomes[k].result =
            resultPath(path, resultDir(path), chipExtension(chip.ways, chip.width, k));
    }
    try {
        SourceFile source = openSource(path);
        SourceFile* sources[] = {&source};
        runSet(outcomes, sources,
               [&](std::span<ByteSink* const> sinks, const ChipCallbacks& callbacks) {
                   return splitImage(source, {chip.ways, chip.width, imagePart(options_), 0}, sinks,
                                     callbacks);
               });
    } catch (const PathError& e) {
        for (ChipOutcome& outcome : outcomes) {
            outcome.status = ChipOutcome::Status::Failed;
            outcome.errorPath = e.path;
            outcome.error = e.text;
        }
    }
    report(outcomes);
}

void ChipRunner::fit(const std::string& path) {
    const ChipOptions& chip = options_.chip;
    std::vector<ChipOutcome> outcomes(1);
    outcomes[0].sources = {path};
    outcomes[0].result = options_.resultToStandardOutput() ? std::string(kStandardStream)
                         : options_.output                 ? *options_.output
                                           : resultPath(path, resultDir(path), kFitExtension);
    try {
        SourceFile source = openSource(path);
        SourceFile* sources[] = {&source};
        FitRequest request;
        request.size = chip.size;
        request.fill = chip.fill;
        request.mirror = chip.mirror;
        request.crop = chip.crop;
        request.part = imagePart(options_);
        runSet(outcomes, sources,
               [&](std::span<ByteSink* const> sinks, const ChipCallbacks& callbacks) {
                   return fitImage(source, request, sinks[0], callbacks);
               });
    } catch (const PathError& e) {
        outcomes[0].status = ChipOutcome::Status::Failed;
        outcomes[0].errorPath = e.path;
        outcomes[0].error = e.text;
    }
    report(outcomes);
}

void ChipRunner::interleave() {
    std::vector<ChipOutcome> outcomes(1);
    outcomes[0].sources = options_.files;
    outcomes[0].result = options_.output.value_or(std::string());
    try {
        std::vector<SourceFile> chips;
        chips.reserve(options_.files.size());
        for (const std::string& path : options_.files) {
            chips.push_back(openSource(path));
        }
        std::vector<SourceFile*> sources;
        for (SourceFile& chip : chips) {
            sources.push_back(&chip);
        }
        runSet(outcomes, sources,
               [&](std::span<ByteSink* const> sinks, const ChipCallbacks& callbacks) {
                   return interleaveChips(sources, {options_.chip.width, 0}, sinks[0], callbacks);
               });
    } catch (const PathError& e) {
        outcomes[0].status = ChipOutcome::Status::Failed;
        outcomes[0].errorPath = e.path;
        outcomes[0].error = e.text;
    }
    report(outcomes);
}

bool ChipRunner::openResults(std::vector<ChipOutcome>& outcomes,
                             std::span<SourceFile* const> sources,
                             std::vector<std::unique_ptr<ResultFile>>& files) {
    bool exists = false;
    for (ChipOutcome& outcome : outcomes) {
        if (outcome.result == kStandardStream) {
            continue;
        }
        try {
            const std::optional<FileStatus> existing = platform::pathStatus(outcome.result);
            outcome.existed = existing.has_value();
            exists = exists || outcome.existed;
            for (const SourceFile* source : sources) {
                if (existing && existing->kind != FileKind::Symlink &&
                    existing->identity == source->identity()) {
                    // A second name of a source at a result's name: replacing it would destroy
                    // the source.
                    throw PathError{outcome.result, std::string(error_text::kAccessDenied) +
                                                        " (it is the source " +
                                                        sourceName(source->path()) +
                                                        " itself, which is never written)"};
                }
            }
        } catch (const JobError& e) {
            throw PathError{outcome.result, e.what()};
        }
    }
    if (exists && options_.noClobber) {
        return false;
    }
    for (const ChipOutcome& outcome : outcomes) {
        if (outcome.result == kStandardStream) {
            files.push_back(nullptr);
            continue;
        }
        try {
            files.push_back(std::make_unique<ResultFile>(outcome.result, sources[0]->identity()));
        } catch (const JobError& e) {
            throw PathError{outcome.result, e.what()};
        }
    }
    return true;
}

void ChipRunner::runSet(std::vector<ChipOutcome>& outcomes, std::span<SourceFile* const> sources,
                        const RunSet& run) {
    using Status = ChipOutcome::Status;
    std::vector<std::unique_ptr<ResultFile>> files;
    if (!options_.dryRun && !openResults(outcomes, sources, files)) {
        for (ChipOutcome& outcome : outcomes) {
            outcome.status = Status::Skipped;
        }
        return;
    }
    // The sinks: each result file, standard output, or none (a dry run).
    std::vector<std::unique_ptr<WatchedSink>> watched;
    std::vector<ByteSink*> sinks(outcomes.size(), nullptr);
    for (std::size_t k = 0; k < files.size(); ++k) {
        ByteSink& target = files[k] ? static_cast<ByteSink&>(*files[k]) : console_;
        watched.push_back(std::make_unique<WatchedSink>(target));
        sinks[k] = watched.back().get();
    }
    std::vector<std::unique_ptr<ResultDigest>> digests;
    ChipCallbacks callbacks;
    if (options_.json) {
        for (std::size_t k = 0; k < outcomes.size(); ++k) {
            digests.push_back(std::make_unique<ResultDigest>());
        }
        callbacks.onOutput = [&digests](std::size_t k, std::span<const std::uint8_t> bytes) {
            digests[k]->update(bytes);
        };
    }
    if (!options_.quiet) {
        const std::string label = sourceName(sources[0]->path());
        callbacks.onProgress = [this, label](std::uint64_t done,
                                             std::optional<std::uint64_t> total) {
            console_.progress(label, done, total);
        };
    }
    // Errors of the run are about the source, or for interleave (whose chips the text names)
    // about the image being made.
    const bool aboutResult = outcomes[0].sources.size() > 1;
    const std::string runPath = aboutResult && !outcomes[0].result.empty()
                                    ? resultName(outcomes[0].result)
                                    : sourceName(sources[0]->path());
    ChipReport chipReport;
    try {
        chipReport = run(sinks, callbacks);
    } catch (const EmptyBlockError&) {
        throw PathError{runPath, emptyPartText(*sources[0])};
    } catch (const EmptySourceError& e) {
        throw PathError{runPath, std::string(e.what()) + " (0 bytes: there is no image)"};
    } catch (const JobError& e) {
        const auto failedSink = std::find_if(watched.begin(), watched.end(),
                                             [](const auto& sink) { return sink->failed(); });
        if (failedSink != watched.end()) {
            const auto k = static_cast<std::size_t>(failedSink - watched.begin());
            throw PathError{resultName(outcomes[k].result), e.what()};
        }
        throw PathError{runPath, e.what()};
    } catch (const std::bad_alloc&) {
        throw PathError{runPath, std::string(error_text::kOutOfMemory)};
    } catch (const std::exception& e) {
        // Not a file error (a thread that could not start, say): still this set's failure.
        throw PathError{runPath, e.what()};
    }
    for (std::size_t k = 0; k < outcomes.size(); ++k) {
        outcomes[k].status = options_.dryRun ? Status::DryRun : Status::Written;
        outcomes[k].report = chipReport;
        if (!digests.empty()) {
            outcomes[k].crc32 = digests[k]->crc32Hex();
            outcomes[k].sha256 = digests[k]->sha256Hex();
        }
    }
    // The set is published whole or not at all.
    std::vector<ResultFile*> toCommit;
    std::vector<std::size_t> owners;
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (files[k]) {
            toCommit.push_back(files[k].get());
            owners.push_back(k);
        }
    }
    if (!toCommit.empty()) {
        const std::vector<std::optional<std::string>> errors =
            commitAll(toCommit, CommitPolicy::AllOrNone);
        for (std::size_t i = 0; i < errors.size(); ++i) {
            if (errors[i]) {
                ChipOutcome& outcome = outcomes[owners[i]];
                outcome.status = Status::Failed;
                outcome.errorPath = outcome.result;
                outcome.error = *errors[i];
            }
        }
    }
}

void ChipRunner::report(const std::vector<ChipOutcome>& outcomes) {
    using Status = ChipOutcome::Status;
    console_.clearProgress();
    std::set<std::pair<std::string, std::string>> told; // one message for a set's one error
    for (const ChipOutcome& outcome : outcomes) {
        if (outcome.status == Status::Failed) {
            anyFailed_ = true;
            if (told.insert({outcome.errorPath, outcome.error}).second) {
                console_.message(outcome.errorPath + ": " + outcome.error);
            }
        } else if (outcome.status == Status::Skipped && outcome.existed && !options_.quiet) {
            console_.message(outcome.result + ": exists; left as it is and " +
                             (outcome.sources.size() == 1 ? sourceName(outcome.sources[0])
                                                          : std::string("the chips")) +
                             " skipped (--no-clobber)");
        }
        if (options_.json) {
            console_.printLine(jsonLine(outcome));
        } else if (options_.quiet) {
            continue;
        } else if (outcome.status == Status::DryRun) {
            console_.printLine(dryRunLine(outcome));
        } else if (outcome.status == Status::Written && outcome.result != kStandardStream) {
            console_.printLine(outcome.result);
        }
    }
}

std::string ChipRunner::jsonLine(const ChipOutcome& outcome) const {
    const ChipJob job = options_.chip.job;
    nlohmann::ordered_json object;
    if (job == ChipJob::Interleave) {
        object["sources"] = outcome.sources;
    } else {
        object["source"] = outcome.sources.front();
    }
    if (!outcome.result.empty() && outcome.status != ChipOutcome::Status::DryRun) {
        object["result"] = outcome.result;
    }
    object["job"] = jobName(job);
    object["status"] = statusName(outcome.status);
    if (outcome.chip) {
        object["chip"] = *outcome.chip;
        object["ways"] = options_.chip.ways;
    }
    if (job != ChipJob::Fit) {
        object["width"] = options_.chip.width;
    }
    switch (outcome.status) {
    case ChipOutcome::Status::Written:
    case ChipOutcome::Status::DryRun:
        if (job != ChipJob::Interleave) {
            object["begin"] = outcome.report.begin;
            object["end"] = outcome.report.end;
        }
        object["bytes"] = outcome.report.resultBytes;
        if (outcome.crc32 && outcome.sha256) {
            object["crc32"] = *outcome.crc32;
            object["sha256"] = *outcome.sha256;
        }
        break;
    case ChipOutcome::Status::Failed:
        object["error"] = outcome.error;
        object["error_path"] = outcome.errorPath;
        break;
    case ChipOutcome::Status::Skipped:
        break;
    }
    // A path need not be valid UTF-8 on Linux; such bytes show as U+FFFD rather than failing.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string ChipRunner::dryRunLine(const ChipOutcome& outcome) const {
    std::string sources;
    for (const std::string& source : outcome.sources) {
        sources += (sources.empty() ? "" : " + ") + sourceName(source);
    }
    std::string line =
        sources + ": " + std::to_string(outcome.report.resultBytes) +
        " bytes would be written to " +
        (outcome.result.empty() ? std::string("the image") : resultName(outcome.result));
    if (outcome.chip) {
        line += " (chip " + std::to_string(*outcome.chip) + " of " +
                std::to_string(options_.chip.ways) + ")";
    }
    return line;
}

} // namespace

std::string chipExtension(std::size_t ways, std::size_t width, std::size_t k) {
    if (ways == kPairWays && width == 1) {
        return k == 0 ? "even" : "odd";
    }
    return std::to_string(k);
}

int runChipFiles(const CliOptions& options, Console& console) {
    if (!options.outDir.empty() && !options.dryRun) {
        // A directory that cannot be made shows as each result's own error.
        std::error_code ignored;
        std::filesystem::create_directories(
            std::filesystem::path(std::u8string(options.outDir.begin(), options.outDir.end())),
            ignored);
    }
    ChipRunner runner(options, console);
    if (options.chip.job == ChipJob::Interleave) {
        runner.interleave();
    } else {
        for (const std::string& file : options.files) {
            if (options.chip.job == ChipJob::Split) {
                runner.split(file);
            } else {
                runner.fit(file);
            }
        }
    }
    return runner.anyFailed() || console.outputFailed() ? kExitFileFailed : kExitDone;
}

} // namespace morvane::cli
