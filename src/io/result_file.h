#pragma once

// The one safe writer of results, for the window and the command line.
//
// A result is written into an unnamed file in the target directory (O_TMPFILE) where the system
// offers one, else into a hidden temporary created exclusively there; either is never readable by
// more users than the final file. Only once complete and flushed does it get a name: an unnamed
// file is linked straight to the result's name when nothing is there, else it gets a hidden name
// that is renamed over the result. The directory is flushed so the new name survives a power cut.
// A named temporary is removed when the run fails or a termination signal is caught
// (platform::removeTemporariesOnTermination); the earlier result always stays intact.
//
// An existing entry at the result's name that is neither a regular file nor a symlink (a device,
// a FIFO, a socket) is never replaced: hosts write to a device or FIFO as a stream instead.
//
// Mode of the result: the permission bits (masked to 0777, so never setuid/setgid) of the result
// it replaces when that is a regular file owned by the running user; otherwise the ordinary
// new-file mode (0666 less the umask). A symlink at the result name is replaced by the regular
// result, never followed.

#include "io/aligned_buffer.h"
#include "io/byte_sink.h"
#include "io/file_error.h"
#include "io/platform.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// targetDir + separator + the source's name part + "." + the job code as three hex digits.
// The separator is added even when targetDir already ends in one.
std::string resultPath(std::string_view sourcePath, std::string_view targetDir,
                       std::uint16_t jobCode);
// The same with any extension in place of the job code ("rom.bin.even").
std::string resultPath(std::string_view sourcePath, std::string_view targetDir,
                       std::string_view extension);

// Which files commitAll publishes: each one that was flushed (results of separate sources), or
// none unless every one was (results that belong together, like the chips of one set).
enum class CommitPolicy { Each, AllOrNone };

// What went wrong in the commit of one file: either it was not published, or it was (the
// complete result holds its name, an earlier one is replaced) but its directory could not be
// flushed, so that the new name may not survive a power cut.
struct CommitProblem {
    bool published = false;
    std::string text;                     // the error's text
    std::optional<FileError> fileError{}; // the file error behind it, when it was one
};
using CommitErrors = std::vector<std::optional<CommitProblem>>;

// One result file being written, fed in order through write(). Its first part is written
// through the system's cache in modest calls, with the write-back started as it goes; beyond
// that, where the file system allows it, unbuffered (O_DIRECT): chunks whose address and length
// keep the alignment go out as they are, other pieces through an aligned staging buffer.
class ResultFile final : public ByteSink {
  public:
    // Checks before anything is read or written, throwing JobError: the name against the
    // directory's name limit ("Invalid filename"); an existing entry at `path` (never followed):
    // a directory, a device, a FIFO, a socket or a result without any write bit -> "File access
    // denied"; the same file as `source` (device and index) -> "File access denied", nothing
    // written (the caller adds its own words). Then creates the temporary in the result's
    // directory. With ExistingEntry::Keep, the result is named in one step that refuses an
    // entry at `path` (which the caller has found absent): one that appeared meanwhile stays,
    // and keptExisting() tells so after the commit.
    explicit ResultFile(std::string path, std::optional<FileIdentity> source = std::nullopt,
                        platform::ExistingEntry existing = platform::ExistingEntry::Replace);
    ~ResultFile() override; // discards an uncommitted file
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;

    void write(std::span<const std::uint8_t> bytes) override;
    // A new temporary in place of the one written so far (which goes), before the commit.
    bool restart() override;
    // Starts the write-back of what went through the cache and has not been started yet.
    void complete() noexcept override;
    // Flush, name, rename over the result, flush the directory.
    void commit();
    const std::string& path() const { return path_; }
    std::uint64_t bytesWritten() const { return written_; }
    // Committed without naming: an entry appeared at the path (ExistingEntry::Keep), which stays.
    bool keptExisting() const { return keptExisting_; }

  private:
    friend std::vector<CommitErrors> commitSets(std::span<const std::vector<ResultFile*>> sets);
    friend class ParkedResult;

    // A result whose name comes later (ParkedResult): the temporary in `directory`, readable by
    // its owner only until the result's mode is known. Defined in parked_result.cpp.
    struct Unnamed {};
    ResultFile(Unnamed, const std::string& directory);

    // The steps of commit: the last bytes out (padding trimmed); the data flushed; named and
    // renamed over the result (the directory is flushed by the caller).
    void finishWrites();
    void flushData();
    void publish();
    // Closes and removes the temporary (a named one leaves no entry behind).
    void discard() noexcept;
    void writeBuffered(std::span<const std::uint8_t> bytes);
    void writeDirect(std::span<const std::uint8_t> bytes);
    // Writes aligned bytes unbuffered; what the file system refuses goes through the cache, and
    // so does everything after it.
    void putDirect(std::span<const std::uint8_t> bytes);
    // Starts the write-back of what was written since the last start.
    void startWriteBack();

    // Unbuffered writing: pieces that do not keep the alignment are gathered here first.
    struct Staging {
        Staging();
        AlignedBuffer buffer;
        std::size_t used = 0;
    };

    std::string path_;
    std::string directory_;
    platform::TemporaryFile temp_;
    std::uint64_t device_ = 0;             // the file system it is written to
    std::optional<FileIdentity> identity_; // the file itself (not known for a parked result)
    std::uint64_t written_ = 0;
    std::uint64_t writeBackStarted_ = 0; // bytes whose write-back has been started
    std::unique_ptr<Staging> direct_;    // set while writes go unbuffered
    platform::ExistingEntry existing_;
    bool directTried_ = false;
    bool committed_ = false;
    bool keptExisting_ = false;
};

// Commits several fully written files with one flush of their file system(s) (syncfs, where the
// file system is known to honour it), falling back to flushing each to find the one that failed;
// then names each and flushes each directory once. Returns, per file and in order, nothing on
// success (keptExisting() may then be true) or what went wrong. With CommitPolicy::AllOrNone the
// files are one set (commitSets).
CommitErrors commitAll(std::span<ResultFile* const> files,
                       CommitPolicy policy = CommitPolicy::Each);

// Commits sets of files with one flush, as commitAll does; each set is published whole or not
// at all. A file of a set that fails before it is named keeps the whole set unpublished; one
// that fails while it is named (or, with ExistingEntry::Keep, finds its name taken meanwhile)
// takes back the set's files named before it: each earlier entry at their names is put back as
// it was before the run (kept under a hidden second name while the set is named), a name that
// was free is removed again. The failed file gets its error, the others of its set the text
// "not written: PATH failed"; a set given back for a taken name reports keptExisting() on every
// file. A directory that cannot be flushed after its files are named leaves them published,
// each with the problem. Returns the problems per set and file, in order.
using SetErrors = std::vector<CommitErrors>;
SetErrors commitSets(std::span<const std::vector<ResultFile*>> sets);

// A whole image at once. `source`: see ResultFile.
void writeResult(const std::string& path, std::span<const std::uint8_t> bytes,
                 std::optional<FileIdentity> source = std::nullopt);

} // namespace morvane
