#include "job/result_writer.h"

#include "job/errors.h"
#include "job/job_code.h"
#include "job/paths.h"

#include <algorithm>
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

JobError accessDenied() {
    return JobError(std::string(error_text::kAccessDenied));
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
    while (!bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), kWriteCallBytes);
        platform::writeAll(temp_.file, bytes.first(piece), path_);
        bytes = bytes.subspan(piece);
        written_ += piece;
        if (written_ - writeBackStarted_ >= kWriteBackBytes) {
            platform::startWriteBack(temp_.file, writeBackStarted_, written_ - writeBackStarted_);
            writeBackStarted_ = written_;
        }
    }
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
