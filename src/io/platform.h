#pragma once

// The one layer between the program and its operating system: every file and console call of
// the core goes through here. platform_posix.cpp implements it on Linux and other POSIX systems,
// platform_windows.cpp on Windows. Paths are UTF-8 everywhere; the Windows side converts them at
// its API. Failures throw JobError through throwFileError with the native error code (errno, or
// GetLastError on Windows).

#include "io/file_error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// Which file an open handle or a path names: the same pair means the same file, whatever name or
// link led to it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0; // inode; the file index on Windows
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

enum class FileKind {
    Regular,
    Directory,
    BlockDevice,
    Stream,  // FIFO, pipe, character device: no size, no positions
    Symlink, // only from pathStatus, which never follows a link
    Other,
    Socket, // a named socket: neither read nor written
};

struct FileStatus {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0; // regular files and block devices; 0 otherwise
    FileIdentity identity;
    std::uint32_t permissions = 0; // the permission bits (07777 on POSIX; 0666 or 0444 on Windows)
    bool ownedByUser = false;      // owned by the user running the program
};

namespace platform {

// An open native file (a descriptor on POSIX, a HANDLE on Windows), closed when destroyed.
class File {
  public:
    File() = default;
    explicit File(std::intptr_t native) : native_(native) {}
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool isOpen() const { return native_ != kClosed; }
    std::intptr_t native() const { return native_; }
    // Closes now; returns the native error code of a failed close, 0 otherwise.
    int close() noexcept;

    static constexpr std::intptr_t kClosed = -1;

  private:
    std::intptr_t native_ = kClosed;
};

// Opens an existing file for reading only, in binary, not inherited by child processes, with
// 64-bit sizes. Other programs may go on reading and writing it. With waitForWriter false, an
// open that would wait (a FIFO without a writer) returns at once instead; reads then block as
// usual.
File openForReading(const std::string& path, bool waitForWriter);

// The status of an open file. `path` names it in errors.
FileStatus status(const File& file, const std::string& path);

// Whether the size status() reports for a regular file is its length. Files of the kernel's
// pseudo file systems (procfs, sysfs, ...) report 0 or one page whatever they hold: they are read
// to their end, like a stream.
bool sizeIsReliable(const File& file, const FileStatus& status) noexcept;

// The status of the entry at `path` itself (a symlink is not followed); nothing when there is no
// such entry. Other failures throw.
std::optional<FileStatus> pathStatus(const std::string& path);

// The status of the entry `path` leads to, symlinks followed; nothing when there is none or it
// cannot be looked at (a dangling link, a directory without search permission).
std::optional<FileStatus> targetStatus(const std::string& path);

// Reads up to into.size() bytes at the current position; 0 at the end. Interrupted calls are
// retried.
std::size_t read(const File& file, std::span<std::uint8_t> into, const std::string& path);
// Reads up to into.size() bytes at `offset`, without moving the current position.
std::size_t readAt(const File& file, std::uint64_t offset, std::span<std::uint8_t> into,
                   const std::string& path);
// Writes all of `bytes` at the current position; a write that places nothing is "Disk full".
void writeAll(const File& file, std::span<const std::uint8_t> bytes, const std::string& path);
// Writes all of `bytes` at `offset` (the file grows as needed), without moving the current
// position.
void writeAllAt(const File& file, std::uint64_t offset, std::span<const std::uint8_t> bytes,
                const std::string& path);

// Flushes the file's data and size to the disk.
void flush(const File& file, const std::string& path);
// Flushes the whole file system holding `file` at once; false when the system offers no such
// call, the file system is not known to honour it, or it failed (the caller then flushes file by
// file).
bool flushFileSystem(const File& file);
// Linux: whether a file system of this statfs type writes everything out on syncfs. FUSE file
// systems (except virtiofs) take the call and do nothing, so only types known to honour it are
// trusted.
bool honoursFileSystemFlush(std::int64_t fileSystemType) noexcept;
// Flushes the entries of a directory, so a rename in it survives a power cut (no-op where the
// system needs none).
void flushDirectory(const std::string& directory);

// Sets the file's permission bits.
void setPermissions(const File& file, std::uint32_t permissions, const std::string& path);

// Starts writing bytes [offset, offset + length) of `file` to the disk without waiting for them,
// so a large result is on its way while the rest is still being written and the final flush has
// little left to do. A hint: nothing where the system offers no such call, never an error.
void startWriteBack(const File& file, std::uint64_t offset, std::uint64_t length) noexcept;

// What unbuffered (direct) writes ask of buffers, offsets and lengths.
inline constexpr std::size_t kDirectAlignment = 4096;
// Unbuffered (direct) writes on `file` from now on: true when the file system takes them, false
// (and the file stays buffered) where it refuses them (tmpfs, some network file systems, a
// system without them). Probed with one aligned block of zeros at `offset`, which the caller's
// next write replaces; the caller trims the file to its data at the end (setSize).
bool enableDirectWrites(const File& file, std::uint64_t offset) noexcept;
// Writes `bytes` at the current position of a file with direct writes on. Returns how many were
// placed before the file system refused the rest as unbuffered writes (EINVAL: a length or
// position it cannot take, as after a short write at a file-size limit); the caller writes the
// rest buffered. Other failures throw as writeAll's do.
std::size_t writeUnbuffered(const File& file, std::span<const std::uint8_t> bytes,
                            const std::string& path);
// Back to writes through the cache (after enableDirectWrites).
void disableDirectWrites(const File& file) noexcept;
// Sets the file's size, cutting what lies beyond.
void setSize(const File& file, std::uint64_t size, const std::string& path);
// Sets aside room on the disk for the file's first `size` bytes, where the system can, so that
// writing them later out of order costs less; nothing where it cannot (the writes then fail as
// they would have).
void reserveSpace(const File& file, std::uint64_t size) noexcept;

// Asks the system to start reading bytes [offset, offset + length) of `file` into its cache, so
// a later read of a range it would not foresee (one behind the last) finds them there. A hint:
// nothing where the system offers no such call, never an error.
void prefetch(const File& file, std::uint64_t offset, std::uint64_t length) noexcept;

// Whether most of bytes [offset, offset + length) of `file` are not in the system's cache, as far
// as the system tells (cachestat, Linux 6.5 and later); false where it cannot tell.
bool mostlyUncached(const File& file, std::uint64_t offset, std::uint64_t length) noexcept;
// Reads up to into.size() bytes at `offset` past the system's cache, for data the cache does not
// hold; `into`, `offset` and its size keep kDirectAlignment. Nothing (and nothing read) where the
// file system or the system refuses unbuffered reads: the caller then reads as usual.
std::optional<std::size_t> readUnbufferedAt(const File& file, std::uint64_t offset,
                                            std::span<std::uint8_t> into, const std::string& path);

// A result being written: an unnamed file in `directory` where the system offers one, else a
// hidden file with an unused name there, created exclusively, open for writing and reading (a
// spool is read back). It is created with `permissions` less the umask, so it is never readable
// by more users than the finished file.
struct TemporaryFile {
    File file;
    std::string path; // empty while unnamed
};
TemporaryFile createTemporary(const std::string& directory, std::uint32_t permissions,
                              const std::string& errorPath);
// Gives an unnamed temporary a hidden name in `directory` (nothing to do for a named one).
void nameTemporary(TemporaryFile& temporary, const std::string& directory,
                   const std::string& errorPath);
// Renames `from` over `to`, replacing an existing entry (a symlink at `to` is replaced, not
// followed).
void replaceFile(const std::string& from, const std::string& to, const std::string& errorPath);
// Gives a finished temporary (its file closed or not) the name `to` in `directory`, and closes
// it. Replace: an existing entry at `to` is replaced (an unnamed file goes straight to `to` when
// nothing is there; else through a hidden name, then a rename). Keep: named in one step that
// refuses an existing entry (a link of the unnamed file, renameat2 with RENAME_NOREPLACE, or a
// move without replacing on Windows); false when something was there, which stays as it is, and
// the temporary is discarded.
enum class ExistingEntry { Replace, Keep };
bool publishTemporary(TemporaryFile& temporary, const std::string& directory, const std::string& to,
                      ExistingEntry existing, const std::string& errorPath);
// Removes a file; failures are ignored (used to clean up).
void removeFile(const std::string& path) noexcept;

// An earlier entry kept under a hidden second name while a set of results is named, so that it
// can be put back when naming a later result of the set fails.
struct AsideEntry {
    std::string path;    // the hidden name in the entry's directory
    bool linked = false; // a second link: the entry also stays at its own name meanwhile
};
// Gives the entry at `path` (never followed) a hidden second name in `directory`: a hard link
// where the file system has them (the entry stays at `path`, and the hidden name is removed by
// a termination signal), else the entry is moved there (`path` is free until the entry is put
// back or replaced; the hidden name then outlives a signal, so that the entry is never lost).
AsideEntry setAside(const std::string& path, const std::string& directory,
                    const std::string& errorPath);
// Puts an entry set aside back at `path`, replacing what is there now.
void putBack(const AsideEntry& aside, const std::string& path, const std::string& errorPath);
// Moves a temporary into `directory` under a hidden name (an unnamed one is linked there, a named
// one renamed), for a result whose directory was chosen after it was written. False, with nothing
// changed, when that cannot be done without copying: another file system (or none the system can
// link on); the caller then copies it and meets any real fault of the directory there.
bool moveTemporary(TemporaryFile& temporary, const std::string& directory,
                   const std::string& errorPath);
// Gives `file` the owner, group, permission bits and access control list of `model`, a file
// just made where `file` is to be published, so that it ends as a new file made there would: a
// file made in another directory carries that directory's group (setgid) and inherited ACL.
// False, with `file` unchanged, when the system does not let this user give that owner or group;
// the caller then copies the bytes into `model` instead.
bool takeAccessOf(const File& model, const File& file, const std::string& errorPath);
// Whether the unnamed temporary open as `file` can be linked into the directory that holds
// `other` (the same mount on Linux), so that it gets its name there without a hidden one first;
// false where the system cannot tell or has no unnamed files.
bool linksInto(const File& file, const File& other) noexcept;
// Whether `directory` may hold a result waiting for its own: false on the kernel's pseudo file
// systems (procfs, sysfs, ...) and on the file system of the device nodes (/dev), which live in
// memory or take no files at all.
bool holdsWaitingResults(const std::string& directory) noexcept;
// Copies bytes [0, length) of `from` to the start of `to` (a new, empty file) inside the system
// where it can (copy_file_range, else sendfile), else through a buffer; starts the write-back as
// it goes and calls `progress` with the bytes copied after each piece. `from` is read through
// the cache (unbuffered reading is switched off). `errorPath` names `to`.
void copyFileData(const File& from, const File& to, std::uint64_t length,
                  const std::function<void(std::uint64_t)>& progress, const std::string& errorPath);

// From now on, SIGINT, SIGTERM and SIGHUP (Ctrl-C, Ctrl-Break and closing the console on
// Windows) remove every named temporary this process has (createTemporary, nameTemporary), then
// end it with the signal's usual status. Call before any thread starts.
void removeTemporariesOnTermination();

// From now on a write to a pipe without a reader fails (with a code meansClosedPipe knows)
// instead of ending the process there and then: SIGPIPE is held back (blocked) on POSIX, so
// that the caller can remove its temporaries first (endForClosedPipe). Windows writes always
// fail so. Call before any thread starts.
void holdClosedPipeSignal();
// Whether a native error code of a write means that the pipe written to has no reader any more
// (EPIPE; ERROR_NO_DATA, ERROR_BROKEN_PIPE or ERROR_PIPE_NOT_CONNECTED on Windows).
bool meansClosedPipe(int code) noexcept;
// The status a shell gives a program that SIGPIPE ended (128 + 13), and the exit code of
// endForClosedPipe on a system without the signal.
inline constexpr int kClosedPipeStatus = 141;
// Ends the process as a closed pipe ends a filter on POSIX, for a write that met one: every
// named temporary of this process is removed first, as on a termination signal, then the
// process ends by SIGPIPE, or with kClosedPipeStatus where there is no such signal. Nothing is
// printed.
[[noreturn]] void endForClosedPipe();

// Opens an existing character device or FIFO (a console device or NUL on Windows) for writing,
// as a stream: never created, truncated, renamed over or removed, and a symlink at `path` is not
// followed. A FIFO's open waits for a reader, as any writer's does. Throws "File access denied"
// when `path` is anything else by the time it is open.
File openStreamForWriting(const std::string& path);

// The number of this process's own descriptor that `path` names: /dev/stdin, /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N (also /proc/thread-self/fd/N and /proc/PID/fd/N of
// this process), or a symlink, or a chain of them, that leads to one of these names; whatever
// the descriptor is open on, and whether it is open at all. Such a name stands for the
// program's own stream, never for a file to create or replace. Nothing for any other path, and
// always nothing on Windows, which has no such names.
std::optional<int> ownDescriptorNamed(const std::string& path);
// The number of the standard output's descriptor among them.
inline constexpr int kStandardOutputNumber = 1;

// What this process's descriptor `number` is open for.
enum class DescriptorAccess { Closed, ReadOnly, Writable };
DescriptorAccess descriptorAccess(int number);
// A duplicate of this process's open descriptor `number`, owned by the caller: it writes at the
// descriptor's own position (shared with it), as the descriptor was opened; nothing is reopened,
// so nothing is truncated. `path` names it in errors.
File duplicateDescriptor(int number, const std::string& path);

// The permission bits a new file gets (0666 less the umask on POSIX).
std::uint32_t newFilePermissions();
// The longest file name `directory` accepts, in the units of fileNameLength.
std::size_t nameLengthLimit(const std::string& directory);
// The length of a UTF-8 file name as the file system counts it: bytes on POSIX, UTF-16 code
// units on Windows.
std::size_t fileNameLength(std::string_view name);
// The machine's physical memory in bytes.
std::uint64_t physicalMemory();
// Asks for transparent huge pages on the whole huge pages inside a buffer: first touching a
// buffer costs one fault per huge page instead of one per small page (advice only; nothing
// where not offered).
void adviseHugePages(std::uint8_t* data, std::size_t size) noexcept;

// Duplicates of the standard streams, owned by the caller.
File standardInput();
File standardOutput();
File standardError();

enum class StdStream { Input, Output, Error };
bool isTerminal(StdStream stream);
// The width in columns of the terminal standard output shows on; nothing when it is not a
// terminal (or says no width).
std::optional<int> terminalColumns();

// The command line as UTF-8 (argv as given on POSIX; the wide command line on Windows).
std::vector<std::string> utf8Arguments(int argc, char** argv);
// Prepares the console for UTF-8 text and terminal escapes (Windows); nothing on POSIX. True
// when standard error takes terminal escapes (always on POSIX; on Windows where the console
// can interpret them).
bool prepareConsole();

// Which user-facing fault a native error code means when met while doing `action` on `path`.
FileFault classifyError(int code, FileAction action, const std::string& path);
// The system's own words for a native error code ("Input/output error"), without a full stop;
// empty when it has none.
std::string systemErrorText(int code);

} // namespace platform
} // namespace morvane
