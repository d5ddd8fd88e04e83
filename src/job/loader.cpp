#include "job/loader.h"

#include "job/errors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace morvane {
namespace {

// Bytes asked of the system per read: large enough that the calls cost nothing, small enough
// that progress moves while a big file comes in.
constexpr std::size_t kReadChunkBytes = std::size_t{4} << 20;
// What is read past the measured size to learn whether the file ends there.
constexpr std::size_t kProbeBytes = 4096;

class FileHandle {
  public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Reads up to `size` bytes, retrying interrupted calls; 0 at the end of the file.
ssize_t readSome(int fd, std::uint8_t* into, std::size_t size, const std::string& path) {
    for (;;) {
        const ssize_t got = ::read(fd, into, size);
        if (got >= 0) {
            return got;
        }
        if (errno != EINTR) {
            throwFileError(errno, FileAction::Read, path);
        }
    }
}

} // namespace

WordImage loadImage(const std::string& path, ProgressSink& progress) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        throwFileError(errno, FileAction::Open, path);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        throwFileError(errno, FileAction::Open, path);
    }
    if (S_ISDIR(info.st_mode)) {
        throw JobError(std::string(error_text::kAccessDenied));
    }

    // The size is only a first guess for the buffer: the words are whatever the reads give.
    const std::size_t expected = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
    progress.setMaximum(static_cast<std::int64_t>(expected / 2));
    progress.setPosition(0);

    WordImage image;
    image.resize(expected);
    std::size_t loaded = 0;
    for (;;) {
        if (loaded == image.byteSize()) {
            // Full as measured: grow only if the file really goes on (it grew, or has no size).
            std::uint8_t probe[kProbeBytes];
            const ssize_t more = readSome(file.get(), probe, sizeof probe, path);
            if (more == 0) {
                break;
            }
            image.resize(loaded + std::max(kReadChunkBytes, loaded / 2));
            std::memcpy(image.bytes().data() + loaded, probe, static_cast<std::size_t>(more));
            loaded += static_cast<std::size_t>(more);
            continue;
        }
        const std::size_t want = std::min(kReadChunkBytes, image.byteSize() - loaded);
        const ssize_t got = readSome(file.get(), image.bytes().data() + loaded, want, path);
        if (got == 0) {
            break;
        }
        loaded += static_cast<std::size_t>(got);
        progress.setPosition(static_cast<std::int64_t>(loaded / 2));
    }
    image.resize(loaded);
    if (loaded % 2 != 0) {
        throw JobError(std::string(error_text::kReadBeyondEnd));
    }
    return image;
}

} // namespace morvane
