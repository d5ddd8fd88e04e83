#pragma once

// Where a run's results go, and whether they may: the one copy of the destination rules, for
// every job and every result of a job.
//
// How a host uses it, per run of a job (one FILE, or interleave's chips):
//   ResultSet results(targets, sources, clobber, registry, standardOutput);
//   if (!results.open()) { ... skipped (-n) ... }
//   execute(job, sources, results.sinks(), callbacks);
//   results.produced();                  // the names count as this run's results from now on
//   ... commitSets({results.files(), ...}) with the batch ...
// A target is one of:
//   - "-": standard output (written to the host's sink for it);
//   - a stream: a name of one of the program's own descriptors (/dev/stdout, /dev/stderr,
//     /dev/fd/N, /proc/self/fd/N, or a link that leads to one of these names), written through
//     that descriptor whatever it is open on (standard output's through the host's sink for
//     it); an existing character device or FIFO, opened for writing as dd's of= opens it (a
//     FIFO waits for its reader); or a link to a file that is the program's own standard output
//     or error. Never created, truncated, replaced or removed; -n does not apply to it;
//   - refused: a block device, a socket or anything else that is not a file or symlink;
//   - a file: written through ResultFile, named when committed (ExistingEntry::Keep with -n, so
//     that a name that appears during the run stays).
// A set is skipped whole with -n when any of its results exists (or waits in this run); a name
// that is already the result of another source in this run is refused, as is a result at which
// the source itself lies (under a second name).

#include "io/byte_sink.h"
#include "io/platform.h"
#include "io/result_file.h"
#include "io/source_file.h"
#include "job/errors.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace morvane::run {

// The name that standard input and standard output go by.
inline constexpr std::string_view kStandardStream = "-";

// Whether -n was given.
enum class Clobber { Replace, Keep };

// A target that is never written, with the facts a face words.
class TargetError : public JobError {
  public:
    enum class Reason {
        Unwritable,         // not a file, symlink or stream: `kind` says what it is
        SameNameTwice,      // already the result of `other` (a source) in this run
        SourceItself,       // a second name of the source `other`, or a stream open on it
        ClosedDescriptor,   // names the program's descriptor `descriptor`, which is not open
        ReadOnlyDescriptor, // names the program's descriptor `descriptor`, open for reading only
    };
    TargetError(Reason reason, std::string path, std::string other = {},
                FileKind kind = FileKind::Other, int descriptor = -1);
    Reason reason;
    std::string path;
    std::string other;
    FileKind kind;
    int descriptor;
};

// The names produced in this process's run, to keep a later source from taking one, and the
// results still waiting for their batch's commit, so that a source naming one is read only after
// it is in place.
class ResultRegistry {
  public:
    // The source whose result, written or waiting in this run, has the name `target`.
    std::optional<std::string> earlierSourceOf(const std::string& target);
    // Whether the source at `path` names a result waiting for its commit.
    bool namesWaitingResult(const std::string& path);
    bool anyWaiting() const { return !waiting_.empty(); }
    void recordWaiting(const std::string& target);
    void recordProduced(const std::string& target, const std::string& source);
    // The waiting results are committed (or given up).
    void clearWaiting();

  private:
    struct Produced {
        std::string result;
        std::string source;
        std::optional<std::string> key; // resultKey of `result`, once needed
    };
    struct Waiting {
        std::string result;
        std::optional<std::string> key; // sameFileKey of `result`, once needed
    };
    std::unordered_multimap<std::string, Produced> produced_; // by foldedName of the result
    std::unordered_set<std::string> waitingNames_;            // foldedName of each waiting one
    std::vector<Waiting> waiting_;
};

// The results of one run of a job.
class ResultSet {
  public:
    // `targets`: one per result, "-" for standard output (written to `standardOutput`).
    // `sources`: the run's sources, none of which a result may be.
    ResultSet(std::vector<std::string> targets, std::vector<const SourceFile*> sources,
              Clobber clobber, ResultRegistry& registry, ByteSink& standardOutput);
    ~ResultSet();
    ResultSet(const ResultSet&) = delete;
    ResultSet& operator=(const ResultSet&) = delete;

    // Checks every target, then opens each (continuing after the last one opened when called
    // again). False when the set is skipped (-n): taken(k) then tells which results were there
    // (or wait in this run). Throws TargetError, or a JobError of opening target current().
    bool open();
    bool taken(std::size_t k) const { return taken_.at(k); }
    // The target that the last error of open() is about.
    const std::string& current() const { return targets_.at(current_); }

    // One sink per result, each watched.
    std::span<ByteSink* const> sinks() { return sinks_; }
    // The result whose sink refused bytes, if any.
    std::optional<std::size_t> failedSink() const;
    // Whether result k went to a stream (standard output, a device, a FIFO) as it came.
    bool streamed(std::size_t k) const;
    bool toStandardOutput(std::size_t k) const { return targets_[k] == kStandardStream; }

    // The run is written: its files wait for their commit under the registry's eyes, and its
    // streams are closed (a FIFO's reader sees its end now, not at the batch's commit).
    void produced(const std::string& source);
    // The files to commit together (empty for a set of streams).
    std::vector<ResultFile*> files() const;
    std::uint64_t fileBytes() const;

  private:
    enum class Kind { Unchecked, StandardOutput, Stream, File };
    struct Target {
        Kind kind = Kind::Unchecked;
        std::optional<FileStatus> existing;
        std::unique_ptr<ByteSink> stream; // a device, FIFO or the standard error
        std::unique_ptr<ResultFile> file;
        std::unique_ptr<WatchedSink> watched;
    };
    // Classifies target k: standard output, a stream (opened) or a file; throws for refused.
    void classify(std::size_t k);
    // Target k names the program's own descriptor `number`: it is written through it.
    void openDescriptor(std::size_t k, int number);
    // Refuses target k when the stream it is open on is one of the sources (a file written while
    // it is read).
    void refuseSourceBehind(std::size_t k, const FileStatus& stream) const;
    void openFile(std::size_t k);

    std::vector<std::string> targets_;
    std::vector<const SourceFile*> sources_;
    Clobber clobber_;
    ResultRegistry& registry_;
    ByteSink& standardOutput_;
    std::vector<Target> state_;
    std::vector<ByteSink*> sinks_;
    std::vector<bool> taken_;
    std::size_t current_ = 0;
    bool checked_ = false;
};

} // namespace morvane::run
