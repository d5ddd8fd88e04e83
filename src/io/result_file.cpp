#include "io/result_file.h"

#include "io/file_error.h"
#include "job/job_code.h"
#include "io/paths.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace morvane {
namespace {

constexpr std::uint32_t kAnyWriteBit = 0222;
constexpr std::uint32_t kKeptPermissions = 0777; // never setuid, setgid or sticky
constexpr std::uint32_t kNewFileMode = 0666;     // less the umask, applied by the system
// Bytes per write call: the system takes new cache pages several times faster in 64 KiB calls
// than in 4 MiB ones (256 MiB: 0.05 s against 0.4 s).
constexpr std::size_t kWriteCallBytes = std::size_t{64} << 10;
// How much written data waits before its write-back is started. Started early, the disk works
// while the rest is produced and the final flush has little left (256 MiB flushed at the end:
// 0.19 s; with write-back started every 16 MiB: 0.13 s). Starting it in much smaller steps was
// slower.
constexpr std::uint64_t kWriteBackBytes = std::uint64_t{16} << 20;
// Bytes written through the cache before writes go unbuffered. A small result (and each file
// of a batch, flushed together) stays in the cache, where it costs least; beyond this, new cache
// pages can cost more than the disk: on a virtual machine whose host takes freed memory back,
// a buffered 256 MiB result took 0.2-0.8 s (by the hour) and a 2 GiB one 2.7-6.6 s; unbuffered
// 0.2-0.35 s and 1.4-1.7 s.
constexpr std::uint64_t kBufferedLeadBytes = std::uint64_t{32} << 20;
// The staging buffer of unbuffered writes, and so the size of their unaligned pieces.
constexpr std::size_t kStagingBytes = std::size_t{4} << 20;

JobError accessDenied() {
    return JobError(std::string(error_text::kAccessDenied));
}

// What a result may replace: a file, or a symlink (replaced, never followed). A device, FIFO or
// socket is part of the system and is never renamed over.
bool replaceable(FileKind kind) {
    return kind == FileKind::Regular || kind == FileKind::Symlink;
}

} // namespace

std::string resultPath(std::string_view sourcePath, std::string_view targetDir,
                       std::uint16_t jobCode) {
    return resultPath(sourcePath, targetDir, jobCodeText(jobCode));
}

std::string resultPath(std::string_view sourcePath, std::string_view targetDir,
                       std::string_view extension) {
    std::string path(targetDir);
    path += kPathSeparator;
    path += fileNamePart(sourcePath);
    path += '.';
    path += extension;
    return path;
}

ResultFile::ResultFile(std::string path, std::optional<FileIdentity> source,
                       platform::ExistingEntry existing)
    : path_(std::move(path)), directory_(directoryPart(path_)), existing_(existing) {
    if (platform::fileNameLength(fileNamePart(path_)) > platform::nameLengthLimit(directory_)) {
        throw JobError(std::string(error_text::kInvalidFilename));
    }
    // The new-file mode unless the user's own earlier result lends its mode: created with 0666,
    // the system takes the umask off.
    std::optional<std::uint32_t> kept;
    if (const std::optional<FileStatus> existing = platform::pathStatus(path_)) {
        if (!replaceable(existing->kind) || (source && existing->identity == *source)) {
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
    if (!committed_) {
        discard();
    }
}

void ResultFile::discard() noexcept {
    // Closed first: some systems keep an open file's entry until its last handle is gone.
    temp_.file.close();
    if (!temp_.path.empty()) {
        platform::removeFile(temp_.path);
        temp_.path.clear();
    }
}

ResultFile::Staging::Staging() : buffer(kStagingBytes, platform::kDirectAlignment) {}

void ResultFile::write(std::span<const std::uint8_t> bytes) {
    if (direct_) {
        writeDirect(bytes);
        return;
    }
    while (!bytes.empty()) {
        if (!directTried_ && written_ >= kBufferedLeadBytes &&
            written_ % platform::kDirectAlignment == 0) {
            directTried_ = true;
            // What went through the cache is on its way before the rest bypasses it.
            startWriteBack();
            if (platform::enableDirectWrites(temp_.file, written_)) {
                direct_ = std::make_unique<Staging>();
                writeDirect(bytes);
                return;
            }
        }
        const std::size_t piece = std::min(bytes.size(), kWriteCallBytes);
        writeBuffered(bytes.first(piece));
        bytes = bytes.subspan(piece);
    }
}

void ResultFile::writeBuffered(std::span<const std::uint8_t> bytes) {
    platform::writeAll(temp_.file, bytes, path_);
    written_ += bytes.size();
    if (written_ - writeBackStarted_ >= kWriteBackBytes) {
        startWriteBack();
    }
}

void ResultFile::startWriteBack() {
    platform::startWriteBack(temp_.file, writeBackStarted_, written_ - writeBackStarted_);
    writeBackStarted_ = written_;
}

void ResultFile::putDirect(std::span<const std::uint8_t> bytes) {
    const std::size_t placed = platform::writeUnbuffered(temp_.file, bytes, path_);
    if (placed < bytes.size()) {
        // Refused after the probe took it (a short write at a file-size limit leaves the next
        // one unaligned, say): the rest goes through the cache. Staged bytes are not yet counted
        // in written_, so buffered writing goes on from the file's position.
        platform::disableDirectWrites(temp_.file);
        platform::writeAll(temp_.file, bytes.subspan(placed), path_);
        direct_.reset();
    }
}

void ResultFile::writeDirect(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kAlign = platform::kDirectAlignment;
    while (!bytes.empty()) {
        if (!direct_) {
            writeBuffered(bytes);
            return;
        }
        Staging& staging = *direct_;
        const auto address = reinterpret_cast<std::uintptr_t>(bytes.data());
        if (staging.used == 0 && address % kAlign == 0 && bytes.size() >= kAlign) {
            // An aligned piece goes out from the caller's buffer as it is.
            const std::size_t whole = bytes.size() - bytes.size() % kAlign;
            putDirect(bytes.first(whole));
            bytes = bytes.subspan(whole);
            written_ += whole;
            continue;
        }
        const std::size_t take = std::min(bytes.size(), kStagingBytes - staging.used);
        std::memcpy(staging.buffer.data() + staging.used, bytes.data(), take);
        staging.used += take;
        bytes = bytes.subspan(take);
        written_ += take;
        if (staging.used == kStagingBytes) {
            staging.used = 0;
            putDirect({staging.buffer.data(), kStagingBytes});
        }
    }
}

void ResultFile::finishWrites() {
    if (direct_ && direct_->used > 0) {
        // The last piece, shorter than the staging buffer: its aligned part unbuffered, the rest
        // through the cache, so no padding is ever written (a padded write could pass a
        // file-size limit that the result itself fits). The buffer is held here: a refused
        // direct write ends direct_.
        const std::unique_ptr<Staging> staging = std::move(direct_);
        const std::size_t aligned =
            staging->used / platform::kDirectAlignment * platform::kDirectAlignment;
        const std::span<const std::uint8_t> tail(staging->buffer.data(), staging->used);
        putDirect(tail.first(aligned));
        platform::disableDirectWrites(temp_.file);
        platform::writeAll(temp_.file, tail.subspan(aligned), path_);
    }
    direct_.reset();
    if (directTried_) {
        // The probe wrote a block of zeros past the data, which the data may not have covered
        // (a short result, or the probe was refused after a part of it was written).
        platform::setSize(temp_.file, written_, path_);
    }
}

void ResultFile::flushData() {
    platform::flush(temp_.file, path_);
}

void ResultFile::publish() {
    if (existing_ == platform::ExistingEntry::Replace) {
        // What came to the name while the result was written must be replaceable too.
        if (const std::optional<FileStatus> now = platform::pathStatus(path_);
            now && !replaceable(now->kind)) {
            throw accessDenied();
        }
    }
    keptExisting_ = !platform::publishTemporary(temp_, directory_, path_, existing_, path_);
}

void ResultFile::commit() {
    finishWrites();
    flushData();
    publish();
    committed_ = true;
    if (!keptExisting_) {
        platform::flushDirectory(directory_);
    }
}

std::vector<std::optional<std::string>> commitAll(std::span<ResultFile* const> files,
                                                  CommitPolicy policy) {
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
    if (policy == CommitPolicy::AllOrNone) {
        const auto failed = std::find_if(errors.begin(), errors.end(),
                                         [](const auto& error) { return error.has_value(); });
        if (failed != errors.end()) {
            const std::string text =
                "not written: " + files[failed - errors.begin()]->path() + " failed";
            for (std::optional<std::string>& error : errors) {
                if (!error) {
                    error = text;
                }
            }
            return errors;
        }
    }
    std::set<std::string> directories;
    for (std::size_t i = 0; i < files.size(); ++i) {
        attempt(i, [](ResultFile& f) { f.publish(); });
        if (!errors[i]) {
            files[i]->committed_ = true;
            if (!files[i]->keptExisting_) {
                directories.insert(files[i]->directory_);
            }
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
