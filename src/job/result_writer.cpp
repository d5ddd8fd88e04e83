#include "job/result_writer.h"

#include "job/errors.h"
#include "job/job_code.h"
#include "job/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>

namespace morvane {
namespace {

// Bytes handed to one write call; the system may still take fewer.
constexpr std::size_t kWriteChunkBytes = std::size_t{64} << 20;
constexpr mode_t kNewFileMode = 0666; // narrowed by the umask, like any new file
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kPermissionBits = 07777;
constexpr int kTempNameAttempts = 100;
// Room left in a file name for the temporary suffix.
constexpr std::size_t kTempStemNameLength = 200;

// A temporary file beside the result, so that the final rename stays within one file system.
int createTemporary(const std::string& path, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    std::random_device seed;
    const std::string stem = directoryPart(path) + kPathSeparator + "." +
                             std::string(fileNamePart(path).substr(0, kTempStemNameLength)) +
                             ".tmp";
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        tempPath = stem + std::to_string(::getpid()) + "-" + std::to_string(seed()) + "-" +
                   std::to_string(counter++);
        const int fd =
            ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Removes the temporary file unless the write got as far as renaming it.
class TemporaryFile {
  public:
    TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~TemporaryFile() {
        closeFile();
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    int closeFile() {
        const int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }
    void release() { path_.clear(); }

  private:
    int fd_;
    std::string path_;
};

void writeAll(int fd, std::span<const std::uint8_t> bytes, const std::string& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t want = std::min(kWriteChunkBytes, bytes.size() - done);
        const ssize_t put = ::write(fd, bytes.data() + done, want);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwFileError(errno, FileAction::Write, path);
        }
        if (put == 0) {
            throw JobError(std::string(error_text::kDiskFull));
        }
        done += static_cast<std::size_t>(put);
    }
}

} // namespace

std::string resultPath(std::string_view sourcePath, std::string_view targetDir,
                       std::uint16_t jobCode) {
    std::string path(targetDir);
    path += kPathSeparator;
    path += fileNamePart(sourcePath);
    path += '.';
    path += jobCodeText(jobCode);
    return path;
}

void writeResult(const std::string& path, std::span<const std::uint8_t> bytes,
                 std::optional<FileIdentity>) {
    struct stat existing {};
    const bool replacing = ::stat(path.c_str(), &existing) == 0;
    if (replacing) {
        // Root may write anything, so the permission bits are checked as well: a result the
        // user has made read-only stays as it is.
        if (S_ISDIR(existing.st_mode) || (existing.st_mode & kAnyWriteBit) == 0) {
            throw JobError(std::string(error_text::kAccessDenied));
        }
        if (::access(path.c_str(), W_OK) != 0) {
            throwFileError(errno, FileAction::Create, path);
        }
    }

    std::string tempPath;
    const int fd = createTemporary(path, tempPath);
    if (fd < 0) {
        throwFileError(errno, FileAction::Create, path);
    }
    TemporaryFile temp(fd, tempPath);
    writeAll(temp.fd(), bytes, path);
    if (replacing) {
        ::fchmod(temp.fd(), existing.st_mode & kPermissionBits);
    }
    if (::fsync(temp.fd()) != 0 || temp.closeFile() != 0) {
        throwFileError(errno, FileAction::Write, path);
    }
    if (::rename(tempPath.c_str(), path.c_str()) != 0) {
        throwFileError(errno, FileAction::Create, path);
    }
    temp.release();
}

} // namespace morvane
