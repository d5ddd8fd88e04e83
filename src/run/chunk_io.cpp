#include "run/chunk_io.h"

#include "io/file_error.h"
#include "io/platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace morvane::run {
namespace {

constexpr std::size_t kPageBytes = 4096;
// Buffers of a huge page or more are made of whole huge pages: touching a new buffer a small
// page at a time costs about 3 ms per MiB here (memory the machine's host has taken back), a
// huge page at a time next to nothing. Smaller buffers (a small file's) stay small: a huge page
// for each of many small files costs more than it saves.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

std::size_t alignmentFor(std::size_t chunkBytes) {
    return chunkBytes + 2 * kSlack >= kHugePageBytes ? kHugePageBytes : kPageBytes;
}

std::size_t roundedSize(std::size_t chunkBytes) {
    const std::size_t alignment = alignmentFor(chunkBytes);
    return (chunkBytes + 2 * kSlack + alignment - 1) / alignment * alignment;
}

} // namespace

std::size_t chunkBytesFor(std::optional<std::uint64_t> size) {
    constexpr std::uint64_t kLargeFileBytes = std::uint64_t{64} << 20;
    // As small as a range read past the cache may be, so an evicted source is still read so.
    constexpr std::size_t kSmallFileChunkBytes = std::size_t{1} << 20;
    if (!size || *size >= kLargeFileBytes) {
        return kDefaultChunkBytes;
    }
    return kSmallFileChunkBytes;
}

ChunkBuffer::ChunkBuffer(std::size_t chunkBytes)
    : buffer_(roundedSize(chunkBytes), alignmentFor(chunkBytes)) {
    if (alignmentFor(chunkBytes) == kHugePageBytes) {
        platform::adviseHugePages(buffer_.data(), roundedSize(chunkBytes));
    }
}

std::size_t RangeReader::readAt(std::uint64_t offset, std::span<std::uint8_t> into) {
    if (unbuffered(offset, into.size())) {
        if (const std::optional<std::size_t> got = readPast(offset, into)) {
            return *got;
        }
        refused_ = true;
    }
    return source_.readAt(offset, into);
}

void RangeReader::prefetch(std::uint64_t offset, std::uint64_t length) {
    if (!unbuffered(offset, length)) {
        source_.prefetch(offset, length);
    }
}

bool RangeReader::unbuffered(std::uint64_t offset, std::uint64_t length) const {
    return !refused_ && length >= kUnbufferedMinBytes && length <= chunkBytes_ + kSlack &&
           source_.mostlyUncached(offset, length);
}

std::optional<std::size_t> RangeReader::readPast(std::uint64_t offset,
                                                 std::span<std::uint8_t> into) {
    constexpr std::uint64_t kAlign = platform::kDirectAlignment;
    const std::uint64_t from = offset / kAlign * kAlign;
    const std::uint64_t to = (offset + into.size() + kAlign - 1) / kAlign * kAlign;
    if (!buffer_) {
        // A range of up to a chunk and its slack, widened to whole blocks at both ends.
        buffer_.emplace(chunkBytes_ + 2 * platform::kDirectAlignment);
    }
    const std::optional<std::size_t> got =
        source_.readUnbufferedAt(from, {buffer_->data(), static_cast<std::size_t>(to - from)});
    if (!got) {
        return std::nullopt;
    }
    const auto skip = static_cast<std::size_t>(offset - from);
    const std::size_t useful = *got > skip ? std::min(*got - skip, into.size()) : 0;
    std::memcpy(into.data(), buffer_->data() + skip, useful);
    return useful;
}

SpoolError::SpoolError(std::string directory, const std::string& text)
    : JobError(text), directory_(std::move(directory)) {}

FileError readBeyondEnd() {
    // The source is the run's: the caller names it.
    return FileError(FileFault::ReadBeyondEnd, 0, {});
}

void readExactly(RangeReader& input, std::uint64_t offset, std::uint8_t* into,
                 std::uint64_t length) {
    if (length > 0 && input.readAt(offset, {into, static_cast<std::size_t>(length)}) != length) {
        throw readBeyondEnd();
    }
}

namespace {

// As UTF-8, the program's path encoding (string() would give the ANSI code page on Windows).
std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

} // namespace

std::string temporaryDirectory() {
    try {
        return utf8(std::filesystem::temp_directory_path());
    } catch (const std::filesystem::filesystem_error& e) {
        // The library does not always name the path it refused; then it is the first of the
        // variables it looks at that is set.
        std::string directory = utf8(e.path1());
        for (const char* variable : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
            const char* value = std::getenv(variable);
            if (!directory.empty()) {
                break;
            }
            if (value != nullptr && *value != '\0') {
                directory = value;
            }
        }
        throw SpoolError(directory, fileErrorText(e.code().value(), FileAction::Open, directory));
    }
}

Spool::Spool(SourceFile& stream)
    : Spool(
          [&stream](ByteSink& out) {
              // Copied in the calls the source reads in: larger write calls are slower too.
              std::vector<std::uint8_t> buffer(SourceFile::kReadCallBytes);
              for (;;) {
                  const std::size_t got = stream.read(buffer);
                  if (got == 0) {
                      break;
                  }
                  out.write({buffer.data(), got});
              }
          },
          stream.path()) {}

namespace {

// The spool's file as a sink; its failures are the temporary directory's.
class SpoolSink final : public SpoolWriter {
  public:
    SpoolSink(const platform::File& file, const std::string& directory)
        : file_(file), directory_(directory) {}
    void write(std::span<const std::uint8_t> bytes) override {
        try {
            platform::writeAll(file_, bytes, directory_);
        } catch (const JobError& e) {
            throw SpoolError(directory_, e.what());
        }
    }
    void reserve(std::uint64_t bytes) override { platform::reserveSpace(file_, bytes); }
    void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        try {
            // New cache pages come faster in calls of this size than in larger ones.
            for (std::size_t at = 0; at < bytes.size(); at += SourceFile::kReadCallBytes) {
                const std::size_t n = std::min(bytes.size() - at, SourceFile::kReadCallBytes);
                platform::writeAllAt(file_, offset + at, bytes.subspan(at, n), directory_);
            }
        } catch (const JobError& e) {
            throw SpoolError(directory_, e.what());
        }
    }

  private:
    const platform::File& file_;
    const std::string& directory_;
};

} // namespace

Spool::Spool(const std::function<void(SpoolWriter&)>& fill, std::string name) {
    const std::string directory = temporaryDirectory();
    platform::TemporaryFile temporary;
    try {
        temporary = platform::createTemporary(directory, 0600, directory);
    } catch (const JobError& e) {
        throw SpoolError(directory, e.what());
    }
    path_ = temporary.path;
    try {
        SpoolSink sink(temporary.file, directory);
        fill(sink);
        file_.emplace(
            SourceFile::adopt(std::move(temporary.file), name.empty() ? directory : name));
    } catch (...) {
        removeNamed();
        throw;
    }
}

Spool::~Spool() {
    removeNamed();
}

void Spool::removeNamed() noexcept {
    if (!path_.empty()) {
        platform::removeFile(path_);
    }
}

} // namespace morvane::run
