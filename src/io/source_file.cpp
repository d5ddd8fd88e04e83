#include "io/source_file.h"

#include <algorithm>
#include <utility>

namespace morvane {
namespace {

bool sized(FileKind kind) {
    return kind == FileKind::Regular || kind == FileKind::BlockDevice;
}

// Fills `into` with reads of at most SourceFile::kReadCallBytes by `readPiece(done, piece)`,
// which reads the piece at `done` bytes into `into`; stops early at the end (a read of 0).
template <typename ReadPiece> std::size_t fill(std::span<std::uint8_t> into, ReadPiece readPiece) {
    std::size_t done = 0;
    while (done < into.size()) {
        const std::size_t got = readPiece(
            done, into.subspan(done, std::min(into.size() - done, SourceFile::kReadCallBytes)));
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

} // namespace

SourceFile::SourceFile(platform::File file, std::string path, const FileStatus& status)
    : file_(std::move(file)), path_(std::move(path)), status_(status) {
    // A file of the kernel's pseudo file systems (/proc, /sys) reports a size it does not hold:
    // it is read to its end, as a stream is.
    if (sized(status_.kind) && platform::sizeIsReliable(file_, status_)) {
        size_ = status_.size;
    }
}

SourceFile SourceFile::open(const std::string& path, SourcePolicy policy) {
    // Under FilesOnly the open never waits (a FIFO without a writer), so the kind can be
    // checked before anything blocks.
    platform::File file = platform::openForReading(path, policy == SourcePolicy::AnyReadable);
    const FileStatus status = platform::status(file, path);
    if (status.kind == FileKind::Directory ||
        (policy == SourcePolicy::FilesOnly && !sized(status.kind))) {
        throwFault(FileFault::AccessDenied, path);
    }
    return SourceFile(std::move(file), path, status);
}

SourceFile SourceFile::standardInput() {
    platform::File file = platform::standardInput();
    FileStatus status = platform::status(file, "-");
    if (status.kind == FileKind::Directory) {
        throwFault(FileFault::AccessDenied, "-");
    }
    // Its position need not be at the start, so it is read as a stream, whatever it is.
    status.kind = FileKind::Stream;
    return SourceFile(std::move(file), "-", status);
}

SourceFile SourceFile::adopt(platform::File file, std::string path) {
    const FileStatus status = platform::status(file, path);
    return SourceFile(std::move(file), std::move(path), status);
}

std::size_t SourceFile::read(std::span<std::uint8_t> into) {
    return fill(into, [this](std::size_t, std::span<std::uint8_t> piece) {
        return platform::read(file_, piece, path_);
    });
}

std::size_t SourceFile::readAt(std::uint64_t offset, std::span<std::uint8_t> into) {
    return fill(into, [this, offset](std::size_t done, std::span<std::uint8_t> piece) {
        return platform::readAt(file_, offset + done, piece, path_);
    });
}

void SourceFile::prefetch(std::uint64_t offset, std::uint64_t length) noexcept {
    platform::prefetch(file_, offset, length);
}

bool SourceFile::mostlyUncached(std::uint64_t offset, std::uint64_t length) const noexcept {
    return platform::mostlyUncached(file_, offset, length);
}

std::optional<std::size_t> SourceFile::readUnbufferedAt(std::uint64_t offset,
                                                        std::span<std::uint8_t> into) {
    return platform::readUnbufferedAt(file_, offset, into, path_);
}

} // namespace morvane
