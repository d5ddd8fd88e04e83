// The OS layer on Linux and other POSIX systems.

#include "io/platform.h"

#include "io/paths.h"
#include "io/temporary_registry.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

namespace morvane {
namespace platform {
namespace {

constexpr std::uint32_t kPermissionBits = 07777;
constexpr std::uint32_t kNewFileBase = 0666;
constexpr std::size_t kDefaultNameLimit = 255;
constexpr int kTempNameAttempts = 100;
constexpr const char* kFdDirectory = "/proc/self/fd/";

int fd(const File& file) {
    return static_cast<int>(file.native());
}

FileKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileKind::Regular;
    }
    if (S_ISDIR(mode)) {
        return FileKind::Directory;
    }
    if (S_ISBLK(mode)) {
        return FileKind::BlockDevice;
    }
    if (S_ISLNK(mode)) {
        return FileKind::Symlink;
    }
    if (S_ISFIFO(mode) || S_ISCHR(mode)) {
        return FileKind::Stream;
    }
    if (S_ISSOCK(mode)) {
        return FileKind::Socket;
    }
    return FileKind::Other;
}

FileStatus statusFrom(const struct stat& info) {
    FileStatus status;
    status.kind = kindOf(info.st_mode);
    status.size = status.kind == FileKind::Regular ? static_cast<std::uint64_t>(info.st_size) : 0;
    status.identity = {static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)};
    status.permissions = info.st_mode & kPermissionBits;
    // The program never changes its user, so one call serves every file of a batch.
    static const uid_t user = ::geteuid();
    status.ownedByUser = info.st_uid == user;
    return status;
}

#ifdef __linux__
// Whether a statfs type is one of the kernel's pseudo file systems, whose files are made as they
// are read.
bool isPseudoFileSystem(const struct statfs& info) {
    constexpr std::int64_t kPseudoFileSystems[] = {
        0x9fa0,     // procfs
        0x62656572, // sysfs
        0x64626720, // debugfs
        0x74726163, // tracefs
        0x73636673, // securityfs
        0x62656570, // configfs
        0x27e0eb,   // cgroup
        0x63677270, // cgroup2
    };
    return std::find(std::begin(kPseudoFileSystems), std::end(kPseudoFileSystems),
                     static_cast<std::int64_t>(info.f_type)) != std::end(kPseudoFileSystems);
}
#endif

// A hidden name in `directory` that no entry has yet, most likely.
std::string hiddenName(const std::string& directory) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return directory + kPathSeparator + ".morvane-" + std::to_string(::getpid()) + "-" +
           std::to_string(random()) + ".tmp";
}

} // namespace

File::~File() {
    close();
}

File::File(File&& other) noexcept : native_(std::exchange(other.native_, kClosed)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        native_ = std::exchange(other.native_, kClosed);
    }
    return *this;
}

int File::close() noexcept {
    if (native_ == kClosed) {
        return 0;
    }
    const int result = ::close(static_cast<int>(std::exchange(native_, kClosed)));
    return result == 0 || errno == EINTR ? 0 : errno;
}

File openForReading(const std::string& path, bool waitForWriter) {
    const int flags = O_RDONLY | O_CLOEXEC | (waitForWriter ? 0 : O_NONBLOCK);
    File file(::open(path.c_str(), flags));
    if (!file.isOpen()) {
        throwFileError(errno, FileAction::Open, path);
    }
    if (!waitForWriter) {
        // Reads block as usual: only the open was not to wait.
        const int current = ::fcntl(fd(file), F_GETFL);
        if (current < 0 || ::fcntl(fd(file), F_SETFL, current & ~O_NONBLOCK) != 0) {
            throwFileError(errno, FileAction::Open, path);
        }
    }
    return file;
}

FileStatus status(const File& file, const std::string& path) {
    struct stat info {};
    if (::fstat(fd(file), &info) != 0) {
        throwFileError(errno, FileAction::Open, path);
    }
    FileStatus result = statusFrom(info);
    if (result.kind == FileKind::BlockDevice) {
        // A device's size is where its end lies.
        const off_t here = ::lseek(fd(file), 0, SEEK_CUR);
        const off_t end = ::lseek(fd(file), 0, SEEK_END);
        if (here < 0 || end < 0 || ::lseek(fd(file), here, SEEK_SET) < 0) {
            throwFileError(errno, FileAction::Open, path);
        }
        result.size = static_cast<std::uint64_t>(end);
    }
    return result;
}

bool sizeIsReliable(const File& file, const FileStatus& status) noexcept {
#ifdef __linux__
    if (status.kind != FileKind::Regular ||
        (status.size != 0 && status.size != static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)))) {
        return true;
    }
    struct statfs info {};
    return ::fstatfs(fd(file), &info) != 0 || !isPseudoFileSystem(info);
#else
    (void)file;
    (void)status;
    return true;
#endif
}

std::optional<FileStatus> pathStatus(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        throwFileError(errno, FileAction::Open, path);
    }
    return statusFrom(info);
}

std::optional<FileStatus> targetStatus(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return statusFrom(info);
}

std::size_t read(const File& file, std::span<std::uint8_t> into, const std::string& path) {
    for (;;) {
        const ssize_t got = ::read(fd(file), into.data(), into.size());
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throwFileError(errno, FileAction::Read, path);
        }
    }
}

std::size_t readAt(const File& file, std::uint64_t offset, std::span<std::uint8_t> into,
                   const std::string& path) {
    for (;;) {
        const ssize_t got = ::pread(fd(file), into.data(), into.size(), static_cast<off_t>(offset));
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throwFileError(errno, FileAction::Read, path);
        }
    }
}

void writeAll(const File& file, std::span<const std::uint8_t> bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd(file), bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwFileError(errno, FileAction::Write, path);
        }
        if (put == 0) {
            throwFault(FileFault::DiskFull, path);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
}

void writeAllAt(const File& file, std::uint64_t offset, std::span<const std::uint8_t> bytes,
                const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t put =
            ::pwrite(fd(file), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwFileError(errno, FileAction::Write, path);
        }
        if (put == 0) {
            throw JobError(std::string(error_text::kDiskFull));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(put));
        offset += static_cast<std::uint64_t>(put);
    }
}

void flush(const File& file, const std::string& path) {
    if (::fsync(fd(file)) != 0) {
        throwFileError(errno, FileAction::Write, path);
    }
}

bool honoursFileSystemFlush(std::int64_t fileSystemType) noexcept {
    // Local file systems whose syncfs writes every file's data; FUSE (0x65735546), network file
    // systems and anything unknown are flushed file by file.
    constexpr std::int64_t kHonouring[] = {
        0xEF53,     // ext2, ext3, ext4
        0x58465342, // xfs
        0x9123683E, // btrfs
        0xF2F52010, // f2fs
        0x01021994, // tmpfs (nothing to write)
        0x858458F6, // ramfs (nothing to write)
        0x3153464A, // jfs
        0x52654973, // reiserfs
        0x3434,     // nilfs2
        0xCA451A4E, // bcachefs
        0x2FC12FC1, // zfs
        0x794C7630, // overlayfs (passes it to its upper file system)
        0x6A656A63, // virtiofs (passes it to the host)
    };
    return std::find(std::begin(kHonouring), std::end(kHonouring), fileSystemType) !=
           std::end(kHonouring);
}

bool flushFileSystem(const File& file) {
#ifdef __linux__
    struct statfs info {};
    if (::fstatfs(fd(file), &info) != 0 ||
        !honoursFileSystemFlush(static_cast<std::int64_t>(info.f_type))) {
        return false;
    }
    return ::syncfs(fd(file)) == 0;
#else
    (void)file;
    return false;
#endif
}

void flushDirectory(const std::string& directory) {
    File dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isOpen()) {
        throwFileError(errno, FileAction::Write, directory);
    }
    // Some file systems cannot flush a directory and say so; their renames are as durable as
    // they get.
    if (::fsync(fd(dir)) != 0 && errno != EINVAL && errno != EROFS) {
        throwFileError(errno, FileAction::Write, directory);
    }
}

void setPermissions(const File& file, std::uint32_t permissions, const std::string& path) {
    if (::fchmod(fd(file), static_cast<mode_t>(permissions)) != 0) {
        throwFileError(errno, FileAction::Create, path);
    }
}

void startWriteBack(const File& file, std::uint64_t offset, std::uint64_t length) noexcept {
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd(file), static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
    (void)offset;
    (void)length;
#endif
}

namespace {

// Switches unbuffered I/O on for the file's open description; the flags it had before, or
// nothing where the system or file system refuses the switch.
std::optional<int> switchDirectOn(const File& file) noexcept {
    const int flags = ::fcntl(fd(file), F_GETFL);
    if (flags < 0 || ::fcntl(fd(file), F_SETFL, flags | O_DIRECT) != 0) {
        return std::nullopt;
    }
    return flags;
}

} // namespace

bool enableDirectWrites(const File& file, std::uint64_t offset) noexcept {
    const std::optional<int> flags = switchDirectOn(file);
    if (!flags) {
        return false;
    }
    // Some file systems take the flag and refuse the writes.
    alignas(kDirectAlignment) static const std::uint8_t kZeros[kDirectAlignment] = {};
    const ssize_t put = ::pwrite(fd(file), kZeros, kDirectAlignment, static_cast<off_t>(offset));
    if (put != static_cast<ssize_t>(kDirectAlignment)) {
        ::fcntl(fd(file), F_SETFL, *flags);
        return false;
    }
    return true;
}

std::size_t writeUnbuffered(const File& file, std::span<const std::uint8_t> bytes,
                            const std::string& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd(file), bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EINVAL) {
                return done; // refused as unbuffered: the rest goes through the cache
            }
            throwFileError(errno, FileAction::Write, path);
        }
        if (put == 0) {
            throwFault(FileFault::DiskFull, path);
        }
        done += static_cast<std::size_t>(put);
    }
    return done;
}

void disableDirectWrites(const File& file) noexcept {
    const int flags = ::fcntl(fd(file), F_GETFL);
    if (flags >= 0 && (flags & O_DIRECT) != 0) {
        ::fcntl(fd(file), F_SETFL, flags & ~O_DIRECT);
    }
}

void setSize(const File& file, std::uint64_t size, const std::string& path) {
    while (::ftruncate(fd(file), static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) {
            throwFileError(errno, FileAction::Write, path);
        }
    }
}

void reserveSpace(const File& file, std::uint64_t size) noexcept {
#ifdef __linux__
    // New cache pages over reserved blocks come a quarter faster (256 MiB written in 1 MiB runs
    // out of order: 0.037 s against 0.050 s).
    ::fallocate(fd(file), 0, 0, static_cast<off_t>(size));
#else
    (void)file;
    (void)size;
#endif
}

void prefetch(const File& file, std::uint64_t offset, std::uint64_t length) noexcept {
    ::posix_fadvise(fd(file), static_cast<off_t>(offset), static_cast<off_t>(length),
                    POSIX_FADV_WILLNEED);
}

bool mostlyUncached(const File& file, std::uint64_t offset, std::uint64_t length) noexcept {
#ifdef __linux__
    // The call's own types: the system headers of older distributions do not have them.
    struct Range {
        std::uint64_t offset;
        std::uint64_t length;
    };
    struct Counts {
        std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
    };
    constexpr long kCachestat = 451; // the same number on every architecture
    const Range range{offset, length};
    Counts counts{};
    if (length == 0 || ::syscall(kCachestat, fd(file), &range, &counts, 0) != 0) {
        return false;
    }
    // The call counts the system's pages.
    const auto pageBytes = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t pages = (offset + length + pageBytes - 1) / pageBytes - offset / pageBytes;
    return counts.cached * 2 < pages;
#else
    (void)file;
    (void)offset;
    (void)length;
    return false;
#endif
}

std::optional<std::size_t> readUnbufferedAt(const File& file, std::uint64_t offset,
                                            std::span<std::uint8_t> into, const std::string& path) {
    const std::optional<int> flags = switchDirectOn(file);
    if (!flags) {
        return std::nullopt;
    }
    std::size_t done = 0;
    int error = 0;
    while (done < into.size()) {
        const ssize_t got = ::pread(fd(file), into.data() + done, into.size() - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(got);
        // The end of the file, or a piece that leaves the rest unaligned.
        if (got == 0 || done % kDirectAlignment != 0) {
            break;
        }
    }
    ::fcntl(fd(file), F_SETFL, *flags);
    if (error == EINVAL && done == 0) {
        return std::nullopt; // refused by the file system
    }
    if (error != 0) {
        throwFileError(error, FileAction::Read, path);
    }
    return done;
}

TemporaryFile createTemporary(const std::string& directory, std::uint32_t permissions,
                              const std::string& errorPath) {
    const auto mode = static_cast<mode_t>(permissions & kPermissionBits);
    // Unnamed, where the system offers it and /proc can name it later.
    if (::access(kFdDirectory, X_OK) == 0) {
        File file(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        if (file.isOpen()) {
            return {std::move(file), {}};
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            throwFileError(errno, FileAction::Create, errorPath);
        }
    }
    File file;
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        std::string path = hiddenName(directory);
        // Created and recorded in one step, for the cleanup on a termination signal.
        const int error = TemporaryRegistry::instance().update([&](std::set<std::string>& paths) {
            const int made =
                ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (made < 0) {
                return errno;
            }
            paths.insert(path);
            file = File(made);
            return 0;
        });
        if (error == 0) {
            return {std::move(file), std::move(path)};
        }
        if (error != EEXIST) {
            throwFileError(error, FileAction::Create, errorPath);
        }
    }
    throwFileError(EEXIST, FileAction::Create, errorPath);
}

void nameTemporary(TemporaryFile& temporary, const std::string& directory,
                   const std::string& errorPath) {
    if (!temporary.path.empty()) {
        return;
    }
    const std::string self = kFdDirectory + std::to_string(fd(temporary.file));
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        std::string path = hiddenName(directory);
        const int error = TemporaryRegistry::instance().update([&](std::set<std::string>& paths) {
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                return errno;
            }
            paths.insert(path);
            return 0;
        });
        if (error == 0) {
            temporary.path = std::move(path);
            return;
        }
        if (error != EEXIST) {
            throwFileError(error, FileAction::Create, errorPath);
        }
    }
    throwFileError(EEXIST, FileAction::Create, errorPath);
}

void replaceFile(const std::string& from, const std::string& to, const std::string& errorPath) {
    const int error = TemporaryRegistry::instance().update([&](std::set<std::string>& paths) {
        if (::rename(from.c_str(), to.c_str()) != 0) {
            return errno;
        }
        paths.erase(from);
        return 0;
    });
    if (error != 0) {
        throwFileError(error, FileAction::Create, errorPath);
    }
}

namespace {

// Renames `from` to `to` unless `to` exists: 0, EEXIST, or the error. Where the file system
// refuses renameat2's flag, a hard link (which never replaces) and the removal of `from` do it;
// where it has no hard links either, a check just before the rename is the closest there is.
int renameWithoutReplacing(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
    constexpr unsigned kNoReplace = 1; // RENAME_NOREPLACE
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kNoReplace) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return errno;
    }
#endif
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
        return errno;
    }
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) {
        return EEXIST;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

bool publishTemporary(TemporaryFile& temporary, const std::string& directory, const std::string& to,
                      ExistingEntry existing, const std::string& errorPath) {
    if (temporary.path.empty() && temporary.file.isOpen()) {
        // An unnamed file goes straight to its name where nothing is there: no hidden name is
        // ever visible. A link never replaces an entry.
        const std::string self = kFdDirectory + std::to_string(fd(temporary.file));
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            if (const int err = temporary.file.close(); err != 0) {
                throwFileError(err, FileAction::Write, errorPath);
            }
            return true;
        }
        if (errno != EEXIST) {
            throwFileError(errno, FileAction::Create, errorPath);
        }
        if (existing == ExistingEntry::Keep) {
            temporary.file.close();
            return false;
        }
        nameTemporary(temporary, directory, errorPath);
    }
    if (const int err = temporary.file.close(); err != 0) {
        throwFileError(err, FileAction::Write, errorPath);
    }
    if (existing == ExistingEntry::Replace) {
        replaceFile(temporary.path, to, errorPath);
        temporary.path.clear();
        return true;
    }
    const int error = TemporaryRegistry::instance().update([&](std::set<std::string>& paths) {
        const int result = renameWithoutReplacing(temporary.path, to);
        if (result == 0) {
            paths.erase(temporary.path);
        }
        return result;
    });
    if (error == EEXIST) {
        removeFile(temporary.path);
        temporary.path.clear();
        return false;
    }
    if (error != 0) {
        throwFileError(error, FileAction::Create, errorPath);
    }
    temporary.path.clear();
    return true;
}

void removeFile(const std::string& path) noexcept {
    TemporaryRegistry::instance().update([&](std::set<std::string>& paths) {
        ::unlink(path.c_str());
        paths.erase(path);
    });
}

AsideEntry setAside(const std::string& path, const std::string& directory,
                    const std::string& errorPath) {
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        std::string hidden = hiddenName(directory);
        int error = TemporaryRegistry::instance().update([&](std::set<std::string>& paths) {
            // linkat without AT_SYMLINK_FOLLOW links a symlink itself, as it is replaced.
            if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, hidden.c_str(), 0) != 0) {
                return errno;
            }
            paths.insert(hidden);
            return 0;
        });
        if (error == 0) {
            return {std::move(hidden), true};
        }
        if (error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS) {
            // No hard links here: the entry itself moves aside.
            if (::rename(path.c_str(), hidden.c_str()) == 0) {
                return {std::move(hidden), false};
            }
            error = errno;
        }
        if (error != EEXIST) {
            throwFileError(error, FileAction::Create, errorPath);
        }
    }
    throwFileError(EEXIST, FileAction::Create, errorPath);
}

void putBack(const AsideEntry& aside, const std::string& path, const std::string& errorPath) {
    replaceFile(aside.path, path, errorPath);
}

namespace {

// Descriptors the table is grown to before the first thread starts.
constexpr rlim_t kReservedDescriptors = 4096;

// Grows the descriptor table to what a batch may keep open (a result for each file until all
// are flushed at once). In a process of one thread the table grows at once; once a second
// thread shares it, every growth (at 256, 512, 1024 descriptors) waits for the other CPUs to
// pass a quiescent state, 20 to 40 ms each on a busy machine.
void growDescriptorTable() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 2) {
        return;
    }
    const auto highest = static_cast<int>(std::min(limit.rlim_cur, kReservedDescriptors) - 1);
    int slot = -1;
    for (int open = STDIN_FILENO; open <= STDERR_FILENO && slot < 0; ++open) {
        slot = ::fcntl(open, F_DUPFD_CLOEXEC, highest);
    }
    if (slot < 0) {
        return; // nothing to copy, or nothing free that high: the table grows as used
    }
    ::close(slot);
}

} // namespace

void removeTemporariesOnTermination() {
    growDescriptorTable(); // first: the thread below shares the table
    // The signals are taken by a thread of their own (sigwait), where removing files and taking
    // a lock are safe, unlike in a signal handler. Every thread started later inherits the mask.
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kSignals) {
        // A signal the caller ignores (a background job of a shell) stays ignored.
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&set, signal);
        }
    }
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        return;
    }
    std::thread([set] {
        int signal = 0;
        while (::sigwait(&set, &signal) != 0) {
        }
        TemporaryRegistry::instance().removeAllForGood(
            [](const std::string& path) { ::unlink(path.c_str()); });
        // Ends as the signal would have ended it, so the caller sees the usual status.
        ::signal(signal, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal);
        ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        ::raise(signal);
        ::_exit(128 + signal);
    }).detach();
}

void holdClosedPipeSignal() {
    // Its default action, for endForClosedPipe, also when the caller ignored it; blocked until
    // then.
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &one, nullptr);
}

bool meansClosedPipe(int code) noexcept {
    return code == EPIPE;
}

void endForClosedPipe() {
    TemporaryRegistry::instance().removeAllForGood(
        [](const std::string& path) { ::unlink(path.c_str()); });
    // The write met EPIPE because SIGPIPE was held back; it ends the program now, as it would
    // have at the write.
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, SIGPIPE);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(SIGPIPE);
    ::_exit(kClosedPipeStatus);
}

File openStreamForWriting(const std::string& path) {
    // As dd's of= opens: no O_CREAT, no O_TRUNC; never the controlling terminal of the process.
    File file(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen()) {
        throwFileError(errno, FileAction::Create, path);
    }
    if (status(file, path).kind != FileKind::Stream) {
        throwFault(FileFault::AccessDenied, path);
    }
    return file;
}

bool moveTemporary(TemporaryFile& temporary, const std::string& directory,
                   const std::string& /*errorPath*/) {
    const std::string self = kFdDirectory + std::to_string(fd(temporary.file));
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        std::string path = hiddenName(directory);
        // A link, never a rename, so that an entry of that name is never replaced; the new name
        // is recorded in the same step, for the cleanup on a termination signal.
        const int error = TemporaryRegistry::instance().update([&](std::set<std::string>& paths) {
            const int linked =
                temporary.path.empty()
                    ? ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW)
                    : ::link(temporary.path.c_str(), path.c_str());
            if (linked != 0) {
                return errno;
            }
            paths.insert(path);
            if (!temporary.path.empty()) {
                ::unlink(temporary.path.c_str());
                paths.erase(temporary.path);
            }
            return 0;
        });
        if (error == 0) {
            temporary.path = std::move(path);
            return true;
        }
        if (error != EEXIST) {
            // Another file system (EXDEV), or one without links: the caller copies.
            return false;
        }
    }
    return false;
}

bool takeAccessOf(const File& model, const File& file, const std::string& errorPath) {
    struct stat info {};
    if (::fstat(fd(model), &info) != 0) {
        throwFileError(errno, FileAction::Create, errorPath);
    }
    if (::fchown(fd(file), info.st_uid, info.st_gid) != 0) {
        if (errno == EPERM) {
            return false; // a group this user is not in (a setgid directory's)
        }
        throwFileError(errno, FileAction::Create, errorPath);
    }
    // The ACL with the permission bits (only the bits where the file system has no ACLs).
    if (::perm_copy_fd(errorPath.c_str(), fd(model), errorPath.c_str(), fd(file), nullptr) != 0) {
        throwFileError(errno, FileAction::Create, errorPath);
    }
    return true;
}

bool linksInto(const File& file, const File& other) noexcept {
#ifdef STATX_MNT_ID
    // A link between two mounts fails even on one file system (a bind mount).
    struct statx one {};
    struct statx two {};
    const auto mountOf = [](const File& f, struct statx& info) {
        return ::statx(fd(f), "", AT_EMPTY_PATH, STATX_MNT_ID, &info) == 0 &&
               (info.stx_mask & STATX_MNT_ID) != 0;
    };
    return ::access(kFdDirectory, X_OK) == 0 && mountOf(file, one) && mountOf(other, two) &&
           one.stx_mnt_id == two.stx_mnt_id;
#else
    (void)file;
    (void)other;
    return false;
#endif
}

bool holdsWaitingResults(const std::string& directory) noexcept {
#ifdef __linux__
    struct statfs fileSystem {};
    if (::statfs(directory.c_str(), &fileSystem) != 0) {
        return true; // the directory meets its own fault when the result is made there
    }
    if (isPseudoFileSystem(fileSystem)) {
        return false;
    }
    // The device nodes' own file system (devtmpfs, or a tmpfs in a container), held in memory;
    // a /dev that is a plain directory of the root file system does not count.
    constexpr std::int64_t kMemoryFileSystem = 0x01021994; // tmpfs, devtmpfs
    struct stat info {};
    struct stat devices {};
    return static_cast<std::int64_t>(fileSystem.f_type) != kMemoryFileSystem ||
           ::stat(directory.c_str(), &info) != 0 || ::stat("/dev", &devices) != 0 ||
           info.st_dev != devices.st_dev;
#else
    (void)directory;
    return true;
#endif
}

namespace {

// Pieces of a copy between two progress reports and write-back starts.
constexpr std::uint64_t kCopyPieceBytes = std::uint64_t{16} << 20;
// The buffer of a copy the system cannot do by itself.
constexpr std::size_t kCopyBufferBytes = std::size_t{1} << 20;

// Whether a failed in-kernel copy call means only that this pair of files needs another way.
bool needsAnotherWay(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EBADF;
}

} // namespace

void copyFileData(const File& from, const File& to, std::uint64_t length,
                  const std::function<void(std::uint64_t)>& progress,
                  const std::string& errorPath) {
    // A file written unbuffered is read through the cache: the copy calls take any length then.
    if (const int flags = ::fcntl(fd(from), F_GETFL); flags >= 0 && (flags & O_DIRECT) != 0) {
        ::fcntl(fd(from), F_SETFL, flags & ~O_DIRECT);
    }
    enum class Way { CopyRange, SendFile, Buffer };
    Way way = Way::CopyRange;
    std::vector<std::uint8_t> buffer;
    std::uint64_t done = 0;
    std::uint64_t reported = 0;
    while (done < length) {
        const auto want = static_cast<std::size_t>(std::min(length - done, kCopyPieceBytes));
        ssize_t put = 0;
        if (way == Way::Buffer) {
            if (buffer.empty()) {
                buffer.resize(kCopyBufferBytes);
            }
            const std::size_t got =
                readAt(from, done, {buffer.data(), std::min(want, kCopyBufferBytes)}, errorPath);
            if (got == 0) {
                throwFault(FileFault::ReadBeyondEnd, errorPath);
            }
            writeAll(to, {buffer.data(), got}, errorPath);
            put = static_cast<ssize_t>(got);
        } else {
            auto offset = static_cast<off_t>(done);
            // Both write at `to`'s own position, which follows the bytes done.
            put = way == Way::CopyRange
                      ? ::copy_file_range(fd(from), &offset, fd(to), nullptr, want, 0)
                      : ::sendfile(fd(to), fd(from), &offset, want);
            if (put < 0) {
                const int error = errno;
                if (error == EINTR) {
                    continue;
                }
                if (done == 0 && needsAnotherWay(error)) {
                    way = way == Way::CopyRange ? Way::SendFile : Way::Buffer;
                    continue;
                }
                throwFileError(error, FileAction::Write, errorPath);
            }
            if (put == 0) {
                throwFault(FileFault::ReadBeyondEnd, errorPath);
            }
        }
        done += static_cast<std::uint64_t>(put);
        if (done - reported >= kCopyPieceBytes || done == length) {
            startWriteBack(to, reported, done - reported);
            reported = done;
            if (progress) {
                progress(done);
            }
        }
    }
}

std::uint32_t newFilePermissions() {
    // The umask can be read without changing it (Linux 4.7 and later); elsewhere it is set and
    // restored at once.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return kNewFileBase & ~static_cast<std::uint32_t>(std::strtoul(
                                      line.c_str() + std::strlen("Umask:"), nullptr, 8));
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return kNewFileBase & ~static_cast<std::uint32_t>(mask);
}

std::size_t nameLengthLimit(const std::string& directory) {
    const long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : kDefaultNameLimit;
}

std::size_t fileNameLength(std::string_view name) {
    return name.size();
}

std::uint64_t physicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
               : UINT64_MAX;
}

void adviseHugePages(std::uint8_t* data, std::size_t size) noexcept {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
    if (last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

namespace {
File duplicate(int stream, const char* name) {
    File file(::fcntl(stream, F_DUPFD_CLOEXEC, 0));
    if (!file.isOpen()) {
        throwFileError(errno, FileAction::Open, name);
    }
    return file;
}
} // namespace

File standardInput() {
    return duplicate(STDIN_FILENO, "-");
}

File standardOutput() {
    return duplicate(STDOUT_FILENO, "-");
}

File standardError() {
    return duplicate(STDERR_FILENO, "-");
}

bool isTerminal(StdStream stream) {
    switch (stream) {
    case StdStream::Input:
        return ::isatty(STDIN_FILENO) != 0;
    case StdStream::Output:
        return ::isatty(STDOUT_FILENO) != 0;
    case StdStream::Error:
        return ::isatty(STDERR_FILENO) != 0;
    }
    return false;
}

std::optional<int> terminalColumns() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return std::nullopt;
    }
    return static_cast<int>(size.ws_col);
}

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool prepareConsole() {
    return true;
}

FileFault classifyError(int code, FileAction action, const std::string& path) {
    const bool writing = action == FileAction::Create || action == FileAction::Write;
    switch (code) {
    case ENOENT: {
        // A missing entry is "File not found" when its directory exists and "Invalid filename"
        // when the directory itself is missing, as the two system codes distinguish them.
        std::error_code ec;
        const bool parentExists = std::filesystem::is_directory(directoryPart(path), ec);
        return action == FileAction::Open && parentExists ? FileFault::NotFound
                                                          : FileFault::InvalidName;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
        return FileFault::InvalidName;
    case ELOOP:
        return FileFault::TooManyLinks;
    case EMFILE:
    case ENFILE:
        return FileFault::TooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return FileFault::AccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return writing ? FileFault::DiskFull : FileFault::Other;
    default:
        return FileFault::Other;
    }
}

std::string systemErrorText(int code) {
    // The system's catalogue, as strerror reads it (thread-safe, unlike strerror).
    std::string text = std::system_category().message(code);
    return text.starts_with("Unknown error") ? std::string() : text;
}

} // namespace platform
} // namespace morvane
