#include "cli/run_files.h"

#include "cli/job_driver.h"
#include "cli/job_text.h"
#include "cli/report.h"
#include "io/digest.h"
#include "io/file_error.h"
#include "io/paths.h"
#include "io/result_file.h"
#include "io/source_file.h"
#include "job/hex_text.h"
#include "run/execute.h"
#include "run/records/record_run.h"
#include "run/result_names.h"
#include "run/results.h"

#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace morvane::cli {
namespace {

// A batch of results is committed (flushed together, then renamed) once it holds this many
// files or bytes: one flush of the file system for many small files (a flush costs about as
// much as writing a few MiB), while the open files and the unflushed data a batch holds stay
// bounded. A lower limit of open files commits a batch earlier.
constexpr std::size_t kBatchFiles = 1024;
constexpr std::uint64_t kBatchBytes = std::uint64_t{256} << 20;

// An error that names the path it is about: a source when reading failed, a result when
// writing failed.
struct PathError {
    std::string path;
    std::string text;
    bool verdict = false; // the job's finding about the content (a wrong checksum), no fault
    std::optional<std::uint64_t> offset{}; // where in the file at `path` (a patch's fault)
};

// Where the results go, for the words of an error about one of them.
struct OutputPlace {
    bool besideSource = false; // no --out and no -o: each source's own directory
    std::string outDir;        // --out DIR
    std::string outDirProblem; // why DIR could not be made; empty when it was, or was there
};

// Why a directory could not be made, in the words of file errors where there are some.
std::string creationProblem(const std::error_code& error) {
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
        error == std::errc::read_only_file_system) {
        return std::string(error_text::kAccessDenied);
    }
    if (error == std::errc::no_space_on_device) {
        return std::string(error_text::kDiskFull);
    }
    if (error == std::errc::file_exists || error == std::errc::not_a_directory) {
        return "a file of that name is in the way";
    }
    return error.message();
}

// Our own words after an open's or create's error where the path itself shows why; for a
// result, also where its directory shows why.
std::string explainPathError(const JobError& error, const std::string& path,
                             const OutputPlace* place = nullptr) {
    const std::string text = errorWords(error);
    const auto* file = dynamic_cast<const FileError*>(&error);
    if (file != nullptr && place != nullptr && !place->outDirProblem.empty() &&
        path.starts_with(place->outDir)) {
        return "the directory " + place->outDir + " could not be created: " + place->outDirProblem;
    }
    try {
        if (file != nullptr && file->fault == FileFault::InvalidName) {
            const std::string dir = directoryPart(path);
            const std::optional<FileStatus> directory = platform::pathStatus(dir);
            if (!directory) {
                return text + " (no directory " + dir + ")";
            }
            if (directory->kind == FileKind::Directory && !platform::pathStatus(path) &&
                place != nullptr && place->besideSource) {
                // The directory is there but takes no new file by that name (/proc, /sys).
                return text + " (no new file in " + dir +
                       "; --out DIR writes the results elsewhere)";
            }
        } else if (file != nullptr && file->fault == FileFault::AccessDenied) {
            const std::optional<FileStatus> status = platform::pathStatus(path);
            if (status && status->kind == FileKind::Directory) {
                return text + " (a directory)";
            }
            if (!status && place != nullptr && place->besideSource) {
                // Nothing there: the source's directory takes no new file.
                return text + " (no new file in " + directoryPart(path) +
                       "; --out DIR writes the results elsewhere)";
            }
        }
    } catch (const JobError&) {
        // Nothing more to say than the error itself.
    }
    return text;
}

// What an existing entry that is never written as a file is, for its error.
std::string unwritableKind(FileKind kind) {
    switch (kind) {
    case FileKind::BlockDevice:
        return "a block device";
    case FileKind::Socket:
        return "a socket";
    default:
        return "not a regular file";
    }
}

// A target refused by the result set, in the command line's words.
std::string targetText(const JobSpec& job, const run::TargetError& e, const std::string& source) {
    const std::string denied(error_text::kAccessDenied);
    switch (e.reason) {
    case run::TargetError::Reason::Unwritable:
        return denied + " (" + unwritableKind(e.kind) + ", which is never written)";
    case run::TargetError::Reason::SameNameTwice:
        return denied + " (already the result of " + e.other + " in this run; " + source +
               " is not written)";
    case run::TargetError::Reason::ClosedDescriptor:
        return denied + " (it names this program's descriptor " + std::to_string(e.descriptor) +
               ", which is not open)";
    case run::TargetError::Reason::ReadOnlyDescriptor:
        return denied + " (it names this program's descriptor " + std::to_string(e.descriptor) +
               ", which is open for reading only)";
    case run::TargetError::Reason::SourceItself:
        break;
    }
    return denied + " (it is the source " + sourceWords(job, e.other) +
           " itself, which is never written)";
}

// Passes a result's bytes on (nowhere in a dry run) and digests them for the JSON report.
struct DigestingSink final : public ByteSink {
    explicit DigestingSink(ByteSink* next) : next(next) {}
    void write(std::span<const std::uint8_t> bytes) override {
        digest->update(bytes);
        if (next != nullptr) {
            next->write(bytes);
        }
    }
    bool restart() override {
        if (next != nullptr && !next->restart()) {
            return false;
        }
        digest.emplace();
        return true;
    }
    ByteSink* next;
    std::optional<ResultDigest> digest{std::in_place};
};

// A record file's fault, with the option that reads it anyway where there is one. A record
// that is no record at all may mean a text file that only looked like records (`detected`: the
// format came from the content).
// The parts of a record file's data that each make an image, and the options that take each.
std::string partsWords(std::span<const ops::AddressRange> parts) {
    constexpr std::size_t kMostNamed = 8;
    std::string words;
    for (std::size_t k = 0; k < parts.size() && k < kMostNamed; ++k) {
        const ops::AddressRange& part = parts[k];
        words += (words.empty() ? "" : ", ") + ("0x" + hexTextForm(part.begin)) + "-0x" +
                 hexTextForm(part.end - 1) + " (--begin 0x" + hexTextForm(part.begin) +
                 " --end 0x" + hexTextForm(part.end) + ")";
    }
    if (parts.size() > kMostNamed) {
        words += " and " + std::to_string(parts.size() - kMostNamed) + " more";
    }
    return words;
}

std::string hexFaultWords(const ops::HexError& error, bool detected) {
    constexpr std::string_view kAsBinary = " (--from bin reads the file as a binary)";
    const ops::HexFacts& facts = error.facts();
    std::string text = ops::hexFaultText(facts);
    switch (facts.fault) {
    case ops::HexFault::Checksum:
        return text + " (--ignore-checksums reads it as it is)";
    case ops::HexFault::NoEndOfFile:
        return text + " (--allow-truncated reads it)";
    case ops::HexFault::Conflict:
        return text + " (--overlap last keeps the later value)";
    case ops::HexFault::SpanTooLarge:
        if (error.parts().size() > 1) {
            return text +
                   "; the data lies in parts that each make one: " + partsWords(error.parts()) +
                   " (or a larger --max-span)";
        }
        return text + " (--begin/--end, or --max-span)";
    case ops::HexFault::LineTooLong:
    case ops::HexFault::NotARecord:
        return text + std::string(kAsBinary);
    case ops::HexFault::BadDigit:
    case ops::HexFault::OddDigitCount:
    case ops::HexFault::TooShort:
    case ops::HexFault::LengthMismatch:
    case ops::HexFault::UnknownType:
    case ops::HexFault::ReservedType:
        return detected ? text + std::string(kAsBinary) : text;
    default:
        return text;
    }
}

// One run of the job (one FILE, or interleave's chips) on its way: run, waiting for its batch
// to be committed, or already decided.
struct Pending {
    std::vector<Outcome> outcomes; // one per result
    std::unique_ptr<run::ResultSet> results;
};

class FileRunner {
  public:
    FileRunner(const CliOptions& options, Console& console, OutputPlace place)
        : options_(options), console_(console), place_(std::move(place)) {}

    void run(const std::vector<std::string>& paths);
    // Commits the files of the batch and reports every run of it, in order.
    void commitBatch();
    bool anyFailed() const { return anyFailed_; }
    bool anyFault() const { return anyFault_; } // a failure that is no verdict
    // Runs that went through without answering (identify: a dump not identified).
    bool anyUnanswered() const { return anyUnanswered_; }

  private:
    // Result k's path; "-" for standard output; empty where none is named (a dry run of
    // interleave without -o).
    std::string targetFor(const JobSpec& job, const std::vector<std::string>& sources,
                          std::size_t k) const;
    // Checks and opens the results; false when the run is skipped (-n). When the open files
    // reach the process's limit, the batch is committed first to free them.
    bool openResults(Pending& pending, const std::vector<const SourceFile*>& sources);
    void execute(std::vector<SourceFile>& sources, Pending& pending);
    // A temporary copy that could not be made, in the command line's words.
    PathError spoolPathError(const run::SpoolError& e, const SourceFile& source) const;
    void report(const Pending& pending);
    static void fail(Pending& pending, const std::string& path, const std::string& text,
                     bool verdict = false, std::optional<std::uint64_t> offset = std::nullopt);

    const CliOptions& options_;
    Console& console_;
    OutputPlace place_;
    run::ResultRegistry registry_;
    std::vector<Pending> batch_;
    std::uint64_t batchBytes_ = 0;
    std::size_t batchFiles_ = 0;
    bool anyFailed_ = false;
    bool anyFault_ = false;
    bool anyUnanswered_ = false;
};

std::string FileRunner::targetFor(const JobSpec& job, const std::vector<std::string>& sources,
                                  std::size_t k) const {
    run::ResultNaming place;
    place.outDir = options_.outDir;
    place.output = options_.output;
    place.toStandardOutput = options_.resultToStandardOutput();
    place.standardInputName = options_.standardInputName;
    return run::resultTarget(job, sources, k, place);
}

void FileRunner::fail(Pending& pending, const std::string& path, const std::string& text,
                      bool verdict, std::optional<std::uint64_t> offset) {
    pending.results.reset();
    for (Outcome& outcome : pending.outcomes) {
        outcome.status = Outcome::Status::Failed;
        outcome.errorPath = path;
        outcome.error = text;
        outcome.verdict = verdict;
        outcome.errorOffset = offset;
    }
}

void FileRunner::run(const std::vector<std::string>& paths) {
    Pending pending;
    // One outcome per result; a job without results (a report only) has one without a name.
    const std::size_t count = resultCount(options_.job);
    pending.outcomes.resize(std::max<std::size_t>(count, 1));
    for (std::size_t k = 0; k < pending.outcomes.size(); ++k) {
        pending.outcomes[k].sources = paths;
        pending.outcomes[k].index = k;
        if (k < count) {
            pending.outcomes[k].result = targetFor(options_.job, paths, k);
        }
    }
    try {
        // A source that is the result of an earlier run waiting in the batch is read as that
        // result, as if the runs had been one after the other.
        for (const std::string& path : paths) {
            if (registry_.namesWaitingResult(path)) {
                commitBatch();
            }
        }
        std::vector<SourceFile> sources;
        sources.reserve(paths.size());
        for (const std::string& path : paths) {
            try {
                sources.push_back(path == run::kStandardStream ? SourceFile::standardInput()
                                                               : SourceFile::open(path));
            } catch (const JobError& e) {
                throw PathError{sourceName(path), explainPathError(e, path)};
            }
        }
        execute(sources, pending);
    } catch (const PathError& e) {
        fail(pending, e.path, e.text, e.verdict, e.offset);
    } catch (const std::bad_alloc&) {
        fail(pending, sourceName(paths.front()), std::string(error_text::kOutOfMemory));
    } catch (const std::exception& e) {
        // Not a file error (a thread that could not start, say): still this run's failure.
        fail(pending, sourceName(paths.front()), e.what());
    }
    console_.clearProgress();
    const bool waits = pending.results && !pending.results->files().empty();
    if (waits) {
        batchFiles_ += pending.results->files().size();
        batchBytes_ += pending.results->fileBytes();
    }
    batch_.push_back(std::move(pending));
    // With no result waiting, a report need not wait either.
    if (batchFiles_ == 0 || batchFiles_ >= kBatchFiles || batchBytes_ >= kBatchBytes) {
        commitBatch();
    }
}

bool FileRunner::openResults(Pending& pending, const std::vector<const SourceFile*>& sources) {
    std::vector<std::string> targets;
    for (std::size_t k = 0; k < resultCount(options_.job); ++k) {
        targets.push_back(pending.outcomes[k].result);
    }
    pending.results = std::make_unique<run::ResultSet>(
        targets, sources, options_.noClobber ? run::Clobber::Keep : run::Clobber::Replace,
        registry_, console_);
    run::ResultSet& results = *pending.results;
    const std::string& source = pending.outcomes.front().sources.front();
    for (;;) {
        try {
            return results.open();
        } catch (const run::TargetError& e) {
            throw PathError{resultName(e.path), targetText(options_.job, e, source)};
        } catch (const FileError& e) {
            if (e.fault != FileFault::TooManyOpen || batchFiles_ == 0) {
                throw PathError{results.current(), explainPathError(e, results.current(), &place_)};
            }
        } catch (const JobError& e) {
            throw PathError{results.current(), explainPathError(e, results.current(), &place_)};
        }
        commitBatch();
    }
}

PathError FileRunner::spoolPathError(const run::SpoolError& e, const SourceFile& source) const {
    const std::optional<FileStatus> entry = platform::targetStatus(e.directory());
    const char* why = !entry                               ? "no such directory; "
                      : entry->kind != FileKind::Directory ? "not a directory; "
                                                           : "";
    return PathError{e.directory(), std::string(e.what()) + " (" + why +
                                        "the temporary directory, where " + cliName(options_.job) +
                                        " keeps a copy of " + sourceName(source.path()) + ")"};
}

namespace {

// A fault of a record file, named by the file and line.
PathError hexPathError(const ops::HexError& e, const SourceFile& source, bool detected) {
    const std::string name = sourceName(source.path());
    const ops::HexFacts& facts = e.facts();
    return PathError{facts.line == 0 ? name : name + ":" + std::to_string(facts.line),
                     hexFaultWords(e, detected)};
}

} // namespace

void FileRunner::execute(std::vector<SourceFile>& sources, Pending& pending) {
    std::vector<const SourceFile*> constSources;
    for (SourceFile& source : sources) {
        constSources.push_back(&source);
    }
    // Record FILEs are laid out flat (binaries stay as they are) before anything is opened; the
    // job reads the images, its offsets being addresses of them.
    // A job whose results are a part of the image lays out only that part of a record FILE
    // (its offsets are addresses), so that the span is judged of the part.
    run::RecordChoices choices = options_.records;
    if (const std::optional<ByteRange> part = resultPart(options_.job);
        part && (part->begin != 0 || part->end)) {
        choices.layout.crop =
            ops::AddressRange{part->begin, part->end.value_or(ops::kAddressSpaceEnd)};
    }
    run::RecordRun records(choices, run::readsStraight(options_.job));
    for (SourceFile& source : sources) {
        try {
            records.addSource(source);
        } catch (const run::SpoolError& e) {
            throw spoolPathError(e, source);
        } catch (const ops::HexError& e) {
            throw hexPathError(e, source, !options_.records.from);
        }
    }
    records.setJob(options_.job);
    const JobSpec& job = records.job();
    std::vector<Outcome>& outcomes = pending.outcomes;
    // Named again as the job runs (convert's extension names its highest address).
    std::vector<std::string> resultPaths;
    std::vector<std::string> sourcePaths;
    for (const SourceFile& source : sources) {
        sourcePaths.push_back(source.path());
    }
    for (Outcome& outcome : outcomes) {
        if (outcome.index < resultCount(job)) {
            outcome.result = targetFor(job, sourcePaths, outcome.index);
        }
        resultPaths.push_back(outcome.result);
    }
    records.nameResults(resultPaths);
    run::Forms forms;
    try {
        forms = records.forms(resultPaths);
    } catch (const ops::InvalidHexChoice& e) {
        throw PathError{sourceName(sources.front().path()), e.what()};
    }
    if (records.usesRecords()) {
        for (Outcome& outcome : outcomes) {
            outcome.records =
                RecordFacts{records.sourceFormat(), records.resultFormat(), records.base(),
                            records.records(), options_.records.layout.fill};
        }
    }
    const std::size_t count = resultCount(options_.job);
    std::vector<ByteSink*> sinks(count, nullptr);
    if (!options_.dryRun) {
        if (!openResults(pending, constSources)) {
            for (Outcome& outcome : outcomes) {
                outcome.status = Outcome::Status::Skipped;
                outcome.existed = outcome.index < count && pending.results->taken(outcome.index);
            }
            pending.results.reset();
            return;
        }
        const std::span<ByteSink* const> opened = pending.results->sinks();
        sinks.assign(opened.begin(), opened.end());
    }

    // With --json, each result's bytes are digested on their way to it (after any encoding).
    std::vector<std::unique_ptr<DigestingSink>> digests;
    if (options_.json) {
        for (ByteSink*& sink : sinks) {
            digests.push_back(std::make_unique<DigestingSink>(sink));
            sink = digests.back().get();
        }
    }
    run::RunCallbacks callbacks;
    callbacks.countChanges = options_.dryRun || options_.json;
    if (!options_.quiet) {
        const std::string label = sourceName(sources.front().path());
        callbacks.onProgress = [this, label](std::uint64_t done,
                                             std::optional<std::uint64_t> total) {
            console_.progress(label, done, total);
        };
    }
    // Errors of the run are about the source; for interleave, whose texts name the chips, about
    // the image being made.
    const std::string& named = outcomes.front().result;
    const std::string runPath = takesAllSources(options_.job) && !named.empty()
                                    ? resultName(named)
                                    : sourceName(sources.front().path());
    run::RunReport report;
    try {
        report = run::execute(job, records.sources(), sinks, callbacks, forms);
    } catch (const EmptyBlockError& e) {
        if (e.source && *e.source < sources.size()) {
            const auto& source = sources[*e.source];
            throw PathError{sourceName(source.path()), emptyBlockText(options_.job, source)};
        }
        throw PathError{runPath, emptyBlockText(options_.job, sources.front())};
    } catch (const EmptySourceError& e) {
        // A run over several sources says which one is empty.
        const std::string path = e.source && *e.source < sources.size()
                                     ? sourceName(sources[*e.source].path())
                                     : runPath;
        throw PathError{path, std::string(e.what()) + emptySourceNote(options_.job)};
    } catch (const run::SpoolError& e) {
        throw spoolPathError(e, sources.front());
    } catch (const ops::HexError& e) {
        // Records decoded straight into the job: a file that changed since it was checked.
        throw hexPathError(e, sources.front(), !options_.records.from);
    } catch (const JobError& e) {
        if (pending.results) {
            if (const std::optional<std::size_t> k = pending.results->failedSink()) {
                // A result written to a pipe whose reader has gone: the end of the run, as
                // for standard output.
                const auto* file = dynamic_cast<const FileError*>(&e);
                if (file != nullptr && platform::meansClosedPipe(file->code)) {
                    platform::endForClosedPipe();
                }
                throw PathError{resultName(outcomes[*k].result), errorWords(e)};
            }
        }
        if (const std::optional<std::string> path = jobErrorPath(options_.job, e)) {
            throw PathError{sourceName(*path), jobErrorText(options_.job, e), isVerdict(e),
                            jobErrorOffset(options_.job, e)};
        }
        throw PathError{runPath, explainReadError(options_.job, e, sources.front()), isVerdict(e)};
    }
    for (std::size_t k = 0; k < outcomes.size(); ++k) {
        Outcome& outcome = outcomes[k];
        outcome.status = options_.dryRun ? Outcome::Status::DryRun : Outcome::Status::Written;
        outcome.report = report;
        outcome.streamed = pending.results && k < count && pending.results->streamed(k);
        if (k < digests.size()) {
            outcome.crc32 = digests[k]->digest->crc32Hex();
            outcome.sha256 = digests[k]->digest->sha256Hex();
        }
    }
    if (pending.results) {
        pending.results->produced(sources.front().path());
    }
}

void FileRunner::commitBatch() {
    std::vector<std::vector<ResultFile*>> sets;
    std::vector<Pending*> owners;
    for (Pending& pending : batch_) {
        if (pending.results && !pending.results->files().empty()) {
            sets.push_back(pending.results->files());
            owners.push_back(&pending);
        }
    }
    if (!sets.empty()) {
        const SetErrors errors = commitSets(sets);
        for (std::size_t s = 0; s < owners.size(); ++s) {
            // The set's files are the results that are not streams, in order.
            std::size_t file = 0;
            for (Outcome& outcome : owners[s]->outcomes) {
                if (owners[s]->results->streamed(outcome.index) ||
                    owners[s]->results->toStandardOutput(outcome.index)) {
                    continue;
                }
                const std::optional<CommitProblem>& error = errors[s].at(file);
                const ResultFile& result = *sets[s].at(file);
                ++file;
                if (error && error->published) {
                    outcome.notDurable = errorWords(*error);
                } else if (error) {
                    outcome.status = Outcome::Status::Failed;
                    outcome.errorPath = outcome.result;
                    outcome.error = errorWords(*error);
                } else if (result.keptExisting()) {
                    // Another program made a name while the results were written (-n): the
                    // run is skipped, and the name that was taken is the one reported.
                    outcome.status = Outcome::Status::Skipped;
                    try {
                        outcome.existed = platform::pathStatus(outcome.result).has_value();
                    } catch (const JobError&) {
                        outcome.existed = true;
                    }
                }
            }
        }
    }
    for (Pending& pending : batch_) {
        report(pending);
    }
    batch_.clear();
    registry_.clearWaiting();
    batchBytes_ = 0;
    batchFiles_ = 0;
}

void FileRunner::report(const Pending& pending) {
    using Status = Outcome::Status;
    std::set<std::pair<std::string, std::string>> told; // one message for a run's one error
    for (const Outcome& outcome : pending.outcomes) {
        if (reportsDifference(options_.job, outcome)) {
            anyFailed_ = true;
        }
        if (outcome.status == Status::Failed) {
            anyFailed_ = true;
            anyFault_ = anyFault_ || !outcome.verdict;
            if (told.insert({outcome.errorPath, outcome.error}).second) {
                console_.message(outcome.errorPath + ": " + outcome.error);
            }
        } else if (outcome.notDurable) {
            console_.message(outcome.result +
                             ": written, but its directory could not be flushed (" +
                             *outcome.notDurable + "): the new name may not survive a power cut");
        } else if (outcome.status == Status::Skipped && outcome.existed && !options_.quiet) {
            console_.message(outcome.result + ": exists; left as it is and " +
                             skippedSources(options_.job, outcome) + " skipped (--no-clobber)");
        }
        if (!answered(options_.job, outcome)) {
            anyUnanswered_ = true;
        }
        if (options_.json) {
            console_.printLine(jsonLine(options_.job, outcome));
        } else if (options_.quiet) {
            continue;
        } else if (const std::optional<std::string> line = reportLine(options_.job, outcome)) {
            console_.printLine(*line);
        } else if (outcome.status == Status::DryRun) {
            console_.printLine(dryRunLine(options_.job, outcome));
        } else if (outcome.status == Status::Written && !outcome.result.empty() &&
                   outcome.result != run::kStandardStream && !outcome.streamed) {
            console_.printLine(outcome.result);
        }
    }
}

} // namespace

int runFiles(const CliOptions& given, Console& console) {
    // What a job reads once for all its FILEs is read here.
    CliOptions options = given;
    if (const std::optional<int> refused = prepareJob(options, console)) {
        return *refused;
    }
    OutputPlace place;
    place.besideSource = options.outDir.empty() && !options.output;
    place.outDir = options.outDir;
    if (!options.outDir.empty() && !options.dryRun) {
        // A directory that cannot be made shows in each result's own error.
        std::error_code error;
        std::filesystem::create_directories(toFsPath(options.outDir), error);
        if (error) {
            place.outDirProblem = creationProblem(error);
        }
    }
    FileRunner runner(options, console, std::move(place));
    if (takesAllSources(options.job)) {
        runner.run(options.files);
    } else {
        for (const std::string& file : options.files) {
            runner.run({file});
        }
    }
    runner.commitBatch();
    const bool answered = afterRuns(options, console, !runner.anyUnanswered());
    return exitStatus(options.job, runner.anyFailed() || !answered || console.outputFailed(),
                      runner.anyFault() || console.outputFailed());
}

} // namespace morvane::cli
