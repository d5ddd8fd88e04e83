#include "job/result_writer.h"

#include "job/errors.h"
#include "job/job_code.h"
#include "job/paths.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <set>

namespace morvane {
namespace {

constexpr std::uint32_t kAnyWriteBit = 0222;
constexpr std::uint32_t kKeptPermissions = 0777; // never setuid, setgid or sticky
constexpr std::uint32_t kNewFileMode = 0666;     // less the umask, applied by the system
// Writes at least this large go unbuffered where the file system allows it; smaller files
// are written through the page cache, where they cost nothing to flush in a batch.
constexpr std::size_t kDirectMinBytes = std::size_t{1} << 20;
// Unbuffered writes of unaligned pieces are gathered here first.
constexpr std::size_t kStagingBytes = std::size_t{4} << 20;
// Buffered writes: bytes per call (larger calls were slower), and how much written data is
// left cached before its write-back is started and its pages are dropped.
constexpr std::size_t kBufferedCallBytes = std::size_t{64} << 10;
constexpr std::uint64_t kDropBehindBytes = std::uint64_t{8} << 20;

JobError accessDenied() {
    return JobError(std::string(error_text::kAccessDenied));
}

} // namespace

// The state of unbuffered writing: the alignment the file system asks for and a buffer for
// pieces that do not keep it.
struct ResultFile::Direct {
    explicit Direct(std::size_t align)
        : alignment(align), staging(static_cast<std::uint8_t*>(
                                ::operator new (kStagingBytes, std::align_val_t{align}))) {}
    ~Direct() { ::operator delete (staging, std::align_val_t{alignment}); }
    Direct(const Direct&) = delete;
    Direct& operator=(const Direct&) = delete;

    std::size_t alignment;
    std::uint8_t* staging;
    std::size_t staged = 0;
};

std::string resultPath(std::string_view sourcePath, std::string_view targetDir,
                       std::uint16_t jobCode) {
    std::string path(targetDir);
    path += kPathSeparator;
    path += fileNamePart(sourcePath);
    path += '.';
    path += jobCodeText(jobCode);
    return path;
}

ResultFile::ResultFile(std::string path, std::optional<FileIdentity> source)
    : path_(std::move(path)), directory_(directoryPart(path_)) {
    if (platform::fileNameLength(fileNamePart(path_)) > platform::nameLengthLimit(directory_)) {
        throw JobError(std::string(error_text::kInvalidFilename));
    }
    // The new-file mode unless the user's own earlier result lends its mode: created with 0666,
    // the system takes the umask off.
    std::optional<std::uint32_t> kept;
    if (const std::optional<FileStatus> existing = platform::pathStatus(path_)) {
        if (existing->kind == FileKind::Directory || (source && existing->identity == *source)) {
            throw accessDenied();
        }
        if (existing->kind == FileKind::Regular) {
            // A result the user has made read-only stays as it is, also for root.
            if ((existing->permissions & kAnyWriteBit) == 0) {
                throw accessDenied();
            }
            // Only the user's own file lends its mode: another user's setuid program or chosen
            // mode must not pass to a file this user owns.
            if (existing->ownedByUser) {
                kept = existing->permissions & kKeptPermissions;
            }
        }
    }
    temp_ = platform::createTemporary(directory_, kept.value_or(kNewFileMode), path_);
    if (kept) {
        // Created with the umask applied, which may have narrowed the kept mode.
        platform::setPermissions(temp_.file, *kept, path_);
    }
    device_ = platform::status(temp_.file, path_).identity.device;
}

ResultFile::~ResultFile() {
    if (!committed_ && !temp_.path.empty()) {
        platform::removeFile(temp_.path);
    }
}

void ResultFile::write(std::span<const std::uint8_t> bytes) {
    // Decided once, at the first write: a file that starts with small writes stays buffered.
    if (!directTried_) {
        directTried_ = true;
        if (bytes.size() >= kDirectMinBytes) {
            if (const auto alignment = platform::enableDirectWrites(temp_.file)) {
                direct_ = std::make_unique<Direct>(*alignment);
            }
        }
    }
    if (direct_) {
        writeDirect(bytes);
    } else {
        writeBuffered(bytes);
    }
}

void ResultFile::writeBuffered(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), kBufferedCallBytes);
        platform::writeAll(temp_.file, bytes.first(piece), path_);
        bytes = bytes.subspan(piece);
        written_ += piece;
        // Start the write-back of what came before and let its pages go, so a large result
        // neither fills the cache nor waits for all of its write-back at the flush.
        if (written_ - dropped_ >= 2 * kDropBehindBytes) {
            platform::dropCachedRange(temp_.file, dropped_, written_ - dropped_);
            dropped_ = written_ - kDropBehindBytes;
        }
    }
}

void ResultFile::writeDirect(std::span<const std::uint8_t> bytes) {
    Direct& d = *direct_;
    while (!bytes.empty()) {
        const auto address = reinterpret_cast<std::uintptr_t>(bytes.data());
        if (d.staged == 0 && address % d.alignment == 0 && bytes.size() >= d.alignment) {
            // An aligned piece goes out from the caller's buffer as it is.
            const std::size_t whole = bytes.size() - bytes.size() % d.alignment;
            platform::writeAll(temp_.file, bytes.first(whole), path_);
            bytes = bytes.subspan(whole);
            written_ += whole;
            continue;
        }
        const std::size_t take = std::min(bytes.size(), kStagingBytes - d.staged);
        std::memcpy(d.staging + d.staged, bytes.data(), take);
        d.staged += take;
        bytes = bytes.subspan(take);
        written_ += take;
        if (d.staged == kStagingBytes) {
            platform::writeAll(temp_.file, {d.staging, kStagingBytes}, path_);
            d.staged = 0;
        }
    }
}

void ResultFile::finishWrites() {
    if (finished_) {
        return;
    }
    finished_ = true;
    if (direct_ && direct_->staged > 0) {
        // The last piece padded to the alignment, the padding then cut off.
        Direct& d = *direct_;
        const std::size_t padded = (d.staged + d.alignment - 1) / d.alignment * d.alignment;
        std::memset(d.staging + d.staged, 0, padded - d.staged);
        platform::writeAll(temp_.file, {d.staging, padded}, path_);
        d.staged = 0;
    }
    if (direct_) {
        // Also trims the block the probe of unbuffered writes may have left beyond the data.
        platform::truncate(temp_.file, written_, path_);
    }
    direct_.reset();
}

void ResultFile::flushData() {
    platform::flush(temp_.file, path_);
}

void ResultFile::publish() {
    platform::nameTemporary(temp_, directory_, path_);
    if (const int err = temp_.file.close(); err != 0) {
        throwFileError(err, FileAction::Write, path_);
    }
    platform::replaceFile(temp_.path, path_, path_);
    temp_.path.clear();
}

void ResultFile::commit() {
    finishWrites();
    flushData();
    publish();
    committed_ = true;
    platform::flushDirectory(directory_);
}

std::vector<std::optional<std::string>> commitAll(std::span<ResultFile* const> files) {
    std::vector<std::optional<std::string>> errors(files.size());
    const auto attempt = [&](std::size_t i, auto step) {
        if (errors[i]) {
            return;
        }
        try {
            step(*files[i]);
        } catch (const JobError& e) {
            errors[i] = e.what();
        }
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        attempt(i, [](ResultFile& f) { f.finishWrites(); });
    }
    // One flush per file system for a batch; where it fails or is not offered, each file is
    // flushed, so the error lands on the file it belongs to. A file alone on its file system is
    // flushed by itself: the file system's flush would also wait for everything else that
    // other programs have left unwritten there.
    std::map<std::uint64_t, std::size_t> perDevice;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!errors[i]) {
            ++perDevice[files[i]->device_];
        }
    }
    std::map<std::uint64_t, bool> flushed;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::uint64_t device = files[i]->device_;
        if (!errors[i] && !flushed.contains(device)) {
            flushed[device] =
                perDevice[device] > 1 && platform::flushFileSystem(files[i]->temp_.file);
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!errors[i] && !flushed[files[i]->device_]) {
            attempt(i, [](ResultFile& f) { f.flushData(); });
        }
    }
    std::set<std::string> directories;
    for (std::size_t i = 0; i < files.size(); ++i) {
        attempt(i, [](ResultFile& f) { f.publish(); });
        if (!errors[i]) {
            files[i]->committed_ = true;
            directories.insert(files[i]->directory_);
        }
    }
    for (const std::string& directory : directories) {
        try {
            platform::flushDirectory(directory);
        } catch (const JobError& e) {
            for (std::size_t i = 0; i < files.size(); ++i) {
                if (!errors[i] && files[i]->directory_ == directory) {
                    errors[i] = e.what();
                }
            }
        }
    }
    return errors;
}

void writeResult(const std::string& path, std::span<const std::uint8_t> bytes,
                 std::optional<FileIdentity> source) {
    ResultFile file(path, source);
    file.write(bytes);
    file.commit();
}

} // namespace morvane
