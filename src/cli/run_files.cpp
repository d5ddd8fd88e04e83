#include "cli/run_files.h"

#include "cli/file_outcome.h"
#include "io/digest.h"
#include "io/file_error.h"
#include "job/hex.h"
#include "io/paths.h"
#include "io/result_file.h"
#include "io/source_file.h"
#include "run/stream_run.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace morvane::cli {
namespace {

// A batch of results is committed (flushed together, then renamed) once it holds this many
// files or bytes: one flush of the file system for many small files (a flush costs about as
// much as writing a few MiB), while the open files and the unflushed data a batch holds stay
// bounded. A lower limit of open files commits a batch earlier.
constexpr std::size_t kBatchFiles = 1024;
constexpr std::uint64_t kBatchBytes = std::uint64_t{256} << 20;

// Links followed in a row before a path counts as unresolvable, as the system itself counts.
constexpr int kLinkHops = 40;

constexpr std::string_view kStandardOutputName = "standard output";
constexpr std::string_view kStandardInputName = "standard input";

// An error that names the path it is about: the source when reading failed, the result when
// writing failed.
struct PathError {
    std::string path;
    std::string text;
};

std::string sourceName(const std::string& path) {
    return path == kStandardStream ? std::string(kStandardInputName) : path;
}

std::string resultName(const std::string& path) {
    return path == kStandardStream ? std::string(kStandardOutputName) : path;
}

// Our own words after the system's, where its text alone would puzzle.
std::string explainReadError(const std::string& text, const SourceFile& source) {
    if (text != error_text::kReadBeyondEnd) {
        return text;
    }
    const std::optional<std::uint64_t> size = source.size();
    if (size && *size % 2 != 0) {
        return text + " (odd size: " + std::to_string(*size) +
               " bytes; a file holds whole 16-bit words)";
    }
    if (size) {
        return text + " (the file shrank below its " + std::to_string(*size) +
               " bytes during the run)";
    }
    return text + " (odd size; a file holds whole 16-bit words)";
}

// Our own words after an open's or create's error where the path itself shows why.
std::string explainPathError(const std::string& text, const std::string& path) {
    try {
        if (text == error_text::kInvalidFilename) {
            const std::string dir = directoryPart(path);
            if (!platform::pathStatus(dir)) {
                return text + " (no directory " + dir + ")";
            }
        } else if (text == error_text::kAccessDenied) {
            const std::optional<FileStatus> status = platform::pathStatus(path);
            if (status && status->kind == FileKind::Directory) {
                return text + " (a directory)";
            }
        }
    } catch (const JobError&) {
        // Nothing more to say than the error itself.
    }
    return text;
}

// Bytes written to a stream the result's path names (a character device, a FIFO, standard
// error): as they come, never flushed as a file is.
class StreamSink final : public ByteSink {
  public:
    StreamSink(platform::File file, std::string path)
        : file_(std::move(file)), path_(std::move(path)) {}
    void write(std::span<const std::uint8_t> bytes) override {
        platform::writeAll(file_, bytes, path_);
    }

  private:
    platform::File file_;
    std::string path_;
};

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

// One spelling of a result's path: its directory resolved, its own name as given (a symlink
// there is replaced, not followed); empty when the directory cannot be resolved.
std::string resultKey(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const std::string dir = directoryPart(path);
    const fs::path resolved =
        fs::weakly_canonical(fs::path(std::u8string(dir.begin(), dir.end())), error);
    if (error) {
        return {};
    }
    const std::u8string text = resolved.u8string();
    return std::string(text.begin(), text.end()) + kPathSeparator + std::string(fileNamePart(path));
}

std::string emptyBlockText(const CliOptions& options, const SourceFile& source) {
    const std::optional<std::uint64_t> size = source.size();
    if (size && options.begin >= *size) {
        return "empty block: --begin 0x" + hexTextForm(options.begin) +
               " lies at or past the end of the file (" + std::to_string(*size) + " bytes)";
    }
    return "empty block: --end must lie above --begin";
}

// One FILE on its way: run, waiting for its batch to be committed, or already decided.
struct Pending {
    FileOutcome outcome;
    std::unique_ptr<ResultFile> result;
    std::optional<std::string> resultKey; // sameFileKey of the result's path, once needed
};

// A result written (or waiting) in this run, to keep a later FILE from taking its name.
struct Produced {
    std::string result;
    std::string source;
    std::optional<std::string> key; // resultKey of `result`, once needed
};

// One spelling for every path that leads to the same entry (links and "." and ".." resolved as
// far as the path exists); empty when the path cannot be resolved.
std::string sameFileKey(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path resolved(std::u8string(path.begin(), path.end()));
    // A link to an entry that does not exist yet (a result still waiting) is followed here:
    // weakly_canonical would keep the link's own name.
    for (int hop = 0; hop < kLinkHops && fs::is_symlink(fs::symlink_status(resolved, error));
         ++hop) {
        const fs::path target = fs::read_symlink(resolved, error);
        if (error) {
            return {};
        }
        resolved = target.is_absolute() ? target : resolved.parent_path() / target;
    }
    resolved = fs::weakly_canonical(resolved, error);
    return error ? std::string() : resolved.string();
}

// A file name with ASCII letters in lower case: names that some file systems take for the same
// compare equal.
std::string foldedName(std::string_view path) {
    std::string name(fileNamePart(path));
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return name;
}

bool isSymlink(const std::string& path) {
    try {
        const std::optional<FileStatus> entry = platform::pathStatus(path);
        return entry && entry->kind == FileKind::Symlink;
    } catch (const JobError&) {
        return false; // opening the source will tell what is wrong with it
    }
}

class FileRunner {
  public:
    FileRunner(const CliOptions& options, Console& console)
        : options_(options), console_(console) {}

    void run(const std::string& path);
    // Commits the files of the batch and reports every FILE of it, in order.
    void commitBatch();
    bool anyFailed() const { return anyFailed_; }

  private:
    // The result's path; "-" for standard output.
    std::string targetFor(const std::string& source) const;
    // The result file, ready for writing. When the open files of the batch reach the
    // process's limit, the batch is committed first to free them.
    std::unique_ptr<ResultFile> openResult(const std::string& target, FileIdentity source);
    void stream(SourceFile& source, Pending& pending, ByteSink* sink);
    void report(const FileOutcome& outcome);
    // Whether the source at `path` names a result waiting in the batch.
    bool namesWaitingResult(const std::string& path);
    // The FILE whose result, written or waiting in this run, has the name `target`.
    std::optional<std::string> earlierFileOf(const std::string& target);
    // A sink for a result path that names a stream (a character device, a FIFO, or standard
    // output or error through a link such as /dev/stdout), which gets the bytes as -o - does;
    // nothing for a path that gets a file. Throws PathError for an entry that is neither.
    ByteSink* streamAt(const std::string& target, const std::optional<FileStatus>& existing);
    // Marks the FILE as failed with the error about `path`, discarding its result.
    static void fail(Pending& pending, std::string path, std::string text);

    const CliOptions& options_;
    Console& console_;
    std::vector<Pending> batch_;
    std::unordered_set<std::string> batchNames_; // foldedName of each result in the batch
    std::unordered_multimap<std::string, Produced> produced_; // by foldedName of the result
    std::optional<StreamSink> streamSink_; // the stream of the current FILE, when it has one
    std::uint64_t batchBytes_ = 0;
    std::size_t batchFiles_ = 0;
    bool anyFailed_ = false;
};

std::string FileRunner::targetFor(const std::string& source) const {
    if (options_.resultToStandardOutput()) {
        return std::string(kStandardStream);
    }
    if (options_.output) {
        return *options_.output;
    }
    const std::string dir = options_.outDir.empty() ? directoryPart(source) : options_.outDir;
    return resultPath(source, dir, options_.jobCode);
}

void FileRunner::fail(Pending& pending, std::string path, std::string text) {
    pending.result.reset();
    pending.outcome.status = FileOutcome::Status::Failed;
    pending.outcome.errorPath = std::move(path);
    pending.outcome.error = std::move(text);
}

void FileRunner::run(const std::string& path) {
    Pending pending;
    FileOutcome& outcome = pending.outcome;
    outcome.source = path;
    outcome.jobCode = options_.jobCode;
    const std::string target = targetFor(path);
    try {
        // A source that is the result of an earlier FILE waiting in the batch is read as that
        // result, as if the files had run one after the other.
        if (batchFiles_ > 0 && path != kStandardStream) {
            if (namesWaitingResult(path)) {
                commitBatch();
            }
        }
        std::optional<SourceFile> source;
        try {
            source.emplace(path == kStandardStream ? SourceFile::standardInput()
                                                   : SourceFile::open(path));
        } catch (const JobError& e) {
            throw PathError{sourceName(path), explainPathError(e.what(), path)};
        }

        if (options_.dryRun) {
            stream(*source, pending, nullptr);
            outcome.status = FileOutcome::Status::DryRun;
        } else if (target == kStandardStream) {
            outcome.result = target;
            stream(*source, pending, &console_);
            outcome.status = FileOutcome::Status::Written;
        } else {
            outcome.result = target;
            ByteSink* toStream = nullptr;
            try {
                const std::optional<FileStatus> existing = platform::pathStatus(target);
                toStream = streamAt(target, existing);
                const std::optional<std::string> earlier =
                    toStream != nullptr ? std::nullopt : earlierFileOf(target);
                if (toStream != nullptr) {
                    // Written below, as standard output is.
                } else if ((existing || earlier) && options_.noClobber) {
                    outcome.status = FileOutcome::Status::Skipped;
                } else if (earlier) {
                    throw PathError{target, std::string(error_text::kAccessDenied) +
                                                " (already the result of " + *earlier +
                                                " in this run; " + path + " is not written)"};
                } else if (existing && existing->kind != FileKind::Symlink &&
                           existing->identity == source->identity()) {
                    // A second name of the source at the result's name: replacing it would
                    // destroy the source.
                    throw PathError{target, std::string(error_text::kAccessDenied) +
                                                " (it is the source " + path +
                                                " itself, which is never written)"};
                } else {
                    pending.result = openResult(target, source->identity());
                }
            } catch (const JobError& e) {
                throw PathError{target, explainPathError(e.what(), target)};
            }
            if (toStream != nullptr) {
                outcome.streamed = true;
                stream(*source, pending, toStream);
                outcome.status = FileOutcome::Status::Written;
            } else if (pending.result) {
                batchNames_.insert(foldedName(target));
                stream(*source, pending, pending.result.get());
                outcome.status = FileOutcome::Status::Written;
                produced_.emplace(foldedName(target), Produced{target, path, std::nullopt});
                batchBytes_ += outcome.report.bytes;
                ++batchFiles_;
            }
        }
    } catch (const PathError& e) {
        fail(pending, e.path, e.text);
    } catch (const std::bad_alloc&) {
        fail(pending, sourceName(path), std::string(error_text::kOutOfMemory));
    } catch (const std::exception& e) {
        // Not a file error (a thread that could not start, say): still this FILE's failure.
        fail(pending, sourceName(path), e.what());
    }
    streamSink_.reset();
    console_.clearProgress();
    batch_.push_back(std::move(pending));
    // With no result waiting, a report need not wait either.
    if (batchFiles_ == 0 || batchFiles_ >= kBatchFiles || batchBytes_ >= kBatchBytes) {
        commitBatch();
    }
}

bool FileRunner::namesWaitingResult(const std::string& path) {
    // A path names a result's entry only through the result's own file name (whatever spelling
    // its directory has) or through a symlink; only then are the paths resolved and compared,
    // which costs several system calls per path.
    const std::string name = foldedName(path);
    const bool nameMatches = batchNames_.contains(name);
    if (!nameMatches && !isSymlink(path)) {
        return false;
    }
    const std::string key = sameFileKey(path);
    if (key.empty()) {
        return false;
    }
    return std::any_of(batch_.begin(), batch_.end(), [&](Pending& p) {
        if (!p.result || (nameMatches && foldedName(p.outcome.result) != name)) {
            return false;
        }
        if (!p.resultKey) {
            p.resultKey = sameFileKey(p.outcome.result);
        }
        return *p.resultKey == key;
    });
}

std::optional<std::string> FileRunner::earlierFileOf(const std::string& target) {
    const auto [first, last] = produced_.equal_range(foldedName(target));
    if (first == last) {
        return std::nullopt;
    }
    const std::string key = resultKey(target);
    for (auto it = first; it != last; ++it) {
        Produced& earlier = it->second;
        if (!earlier.key) {
            earlier.key = resultKey(earlier.result);
        }
        if (!key.empty() && *earlier.key == key) {
            return earlier.source;
        }
    }
    return std::nullopt;
}

ByteSink* FileRunner::streamAt(const std::string& target,
                               const std::optional<FileStatus>& existing) {
    if (!existing) {
        return nullptr;
    }
    switch (existing->kind) {
    case FileKind::Stream:
        // Opened as dd's of= opens it; a FIFO's open waits for its reader.
        streamSink_.emplace(platform::openStreamForWriting(target), target);
        return &*streamSink_;
    case FileKind::BlockDevice:
    case FileKind::Socket:
    case FileKind::Other:
        throw PathError{target, std::string(error_text::kAccessDenied) + " (" +
                                    unwritableKind(existing->kind) + ", which is never written)"};
    case FileKind::Symlink:
        break;
    default:
        return nullptr;
    }
    // A link to the program's own standard output or error (/dev/stdout, /dev/stderr) writes to
    // it, whatever it is; any other link is replaced by the result, never followed.
    const std::optional<FileStatus> linked = platform::targetStatus(target);
    if (!linked) {
        return nullptr;
    }
    try {
        if (platform::status(platform::standardOutput(), "-").identity == linked->identity) {
            return &console_;
        }
        platform::File error = platform::standardError();
        if (platform::status(error, "-").identity == linked->identity) {
            streamSink_.emplace(std::move(error), target);
            return &*streamSink_;
        }
    } catch (const JobError&) {
        // A closed standard stream is no stream to write to.
    }
    return nullptr;
}

std::unique_ptr<ResultFile> FileRunner::openResult(const std::string& target, FileIdentity source) {
    const platform::ExistingEntry existing =
        options_.noClobber ? platform::ExistingEntry::Keep : platform::ExistingEntry::Replace;
    try {
        return std::make_unique<ResultFile>(target, source, existing);
    } catch (const JobError& e) {
        if (batchFiles_ == 0 || e.what() != error_text::kTooManyOpenFiles) {
            throw;
        }
    }
    commitBatch();
    return std::make_unique<ResultFile>(target, source, existing);
}

void FileRunner::stream(SourceFile& source, Pending& pending, ByteSink* sink) {
    FileOutcome& outcome = pending.outcome;
    StreamRequest request;
    request.jobCode = options_.jobCode;
    request.operands = options_.operands;
    request.beginByte = options_.begin;
    request.endByte = options_.end;
    request.countChanges = options_.dryRun || options_.json;

    std::optional<ResultDigest> digest;
    StreamCallbacks callbacks;
    if (options_.json) {
        digest.emplace();
        callbacks.onOutput = [&digest](std::span<const std::uint8_t> bytes) {
            digest->update(bytes);
        };
    }
    if (!options_.quiet) {
        const std::string label = sourceName(outcome.source);
        callbacks.onProgress = [this, label](std::uint64_t done,
                                             std::optional<std::uint64_t> total) {
            console_.progress(label, done, total);
        };
    }

    std::optional<WatchedSink> watched;
    if (sink != nullptr) {
        watched.emplace(*sink);
    }
    try {
        outcome.report = streamJob(source, request, watched ? &*watched : nullptr, callbacks);
    } catch (const EmptyBlockError&) {
        throw PathError{sourceName(outcome.source), emptyBlockText(options_, source)};
    } catch (const EmptySourceError& e) {
        throw PathError{sourceName(outcome.source),
                        std::string(e.what()) + " (0 bytes: there are no words to change)"};
    } catch (const SpoolError& e) {
        const std::optional<FileStatus> entry = platform::targetStatus(e.directory());
        const char* why = !entry                               ? "no such directory; "
                          : entry->kind != FileKind::Directory ? "not a directory; "
                                                               : "";
        throw PathError{e.directory(), std::string(e.what()) + " (" + why +
                                           "the temporary directory, where reverse keeps a copy "
                                           "of " +
                                           sourceName(outcome.source) + ")"};
    } catch (const JobError& e) {
        if (watched && watched->failed()) {
            throw PathError{resultName(outcome.result), e.what()};
        }
        throw PathError{sourceName(outcome.source), explainReadError(e.what(), source)};
    }
    if (digest && digest->bytes() == outcome.report.bytes) {
        outcome.crc32 = digest->crc32Hex();
        outcome.sha256 = digest->sha256Hex();
    }
}

void FileRunner::commitBatch() {
    std::vector<ResultFile*> files;
    std::vector<Pending*> owners;
    for (Pending& pending : batch_) {
        if (pending.result) {
            files.push_back(pending.result.get());
            owners.push_back(&pending);
        }
    }
    if (!files.empty()) {
        const std::vector<std::optional<std::string>> errors = commitAll(files);
        for (std::size_t i = 0; i < owners.size(); ++i) {
            FileOutcome& outcome = owners[i]->outcome;
            if (errors.at(i)) {
                outcome.status = FileOutcome::Status::Failed;
                outcome.errorPath = outcome.result;
                outcome.error = *errors[i];
            } else if (files[i]->keptExisting()) {
                // Another program made the name while this result was written (--no-clobber).
                outcome.status = FileOutcome::Status::Skipped;
            }
        }
    }
    for (Pending& pending : batch_) {
        report(pending.outcome);
    }
    batch_.clear();
    batchNames_.clear();
    batchBytes_ = 0;
    batchFiles_ = 0;
}

void FileRunner::report(const FileOutcome& outcome) {
    using Status = FileOutcome::Status;
    if (outcome.status == Status::Failed) {
        anyFailed_ = true;
        console_.message(outcome.errorPath + ": " + outcome.error);
    } else if (outcome.status == Status::Skipped && !options_.quiet) {
        console_.message(outcome.result + ": exists; left as it is and " + outcome.source +
                         " skipped (--no-clobber)");
    }
    if (options_.json) {
        console_.printLine(jsonLine(outcome));
    } else if (options_.quiet) {
        return;
    } else if (outcome.status == Status::DryRun) {
        console_.printLine(dryRunLine(outcome));
    } else if (outcome.status == Status::Written && outcome.result != kStandardStream &&
               !outcome.streamed) {
        console_.printLine(outcome.result);
    }
}

} // namespace

int runFiles(const CliOptions& options, Console& console) {
    if (!options.outDir.empty() && !options.dryRun) {
        // A directory that cannot be made shows as each result's own error.
        std::error_code ignored;
        std::filesystem::create_directories(
            std::filesystem::path(std::u8string(options.outDir.begin(), options.outDir.end())),
            ignored);
    }
    FileRunner runner(options, console);
    for (const std::string& file : options.files) {
        runner.run(file);
    }
    runner.commitBatch();
    return runner.anyFailed() || console.outputFailed() ? kExitFileFailed : kExitDone;
}

} // namespace morvane::cli
