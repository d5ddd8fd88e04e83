#include "job/source_file.h"

#include <utility>

namespace morvane {
namespace {

bool sized(FileKind kind) {
    return kind == FileKind::Regular || kind == FileKind::BlockDevice;
}

} // namespace

SourceFile::SourceFile(platform::File file, std::string path, const FileStatus& status)
    : file_(std::move(file)), path_(std::move(path)), status_(status) {
    if (sized(status_.kind)) {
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
        throw JobError(std::string(error_text::kAccessDenied));
    }
    return SourceFile(std::move(file), path, status);
}

SourceFile SourceFile::standardInput() {
    platform::File file = platform::standardInput();
    FileStatus status = platform::status(file, "-");
    if (status.kind == FileKind::Directory) {
        throw JobError(std::string(error_text::kAccessDenied));
    }
    // Its position need not be at the start, so it is read as a stream, whatever it is.
    status.kind = FileKind::Stream;
    return SourceFile(std::move(file), "-", status);
}

std::size_t SourceFile::read(std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        const std::size_t got = platform::read(file_, into.subspan(done), path_);
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

std::size_t SourceFile::readAt(std::uint64_t offset, std::span<std::uint8_t> into) {
    if (direct_ && platform::setDirectReads(file_, false)) {
        direct_ = false; // any offset and length again
    }
    std::size_t done = 0;
    while (done < into.size()) {
        const std::size_t got = platform::readAt(file_, offset + done, into.subspan(done), path_);
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

bool SourceFile::mostlyCached(std::uint64_t offset, std::uint64_t length) const {
    const std::optional<std::uint64_t> cached = platform::cachedBytes(file_, offset, length);
    return !cached || *cached >= length / 2;
}

std::size_t SourceFile::readAtAligned(std::uint64_t offset, std::span<std::uint8_t> into) {
    // Decided per call: a cached range is copied from the cache, a range mostly on disk only
    // is read straight into the buffer.
    const bool wantDirect = !mostlyCached(offset, into.size());
    if (wantDirect != direct_ && platform::setDirectReads(file_, wantDirect)) {
        direct_ = wantDirect;
    }
    if (!direct_) {
        return readAt(offset, into);
    }
    // Unbuffered from here.
    std::size_t done = 0;
    while (done < into.size()) {
        const std::size_t got = platform::readAt(file_, offset + done, into.subspan(done), path_);
        done += got;
        // A short unbuffered read is the end of the file; the next offset would be unaligned.
        if (got == 0 || got % platform::kDirectReadAlignment != 0) {
            break;
        }
    }
    return done;
}

} // namespace morvane
