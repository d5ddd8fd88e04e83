#include "io/result_file.h"

#include "io/file_error.h"
#include "io/paths.h"
#include "job/job_code.h"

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

FileError accessDenied(const std::string& path) {
    return FileError(FileFault::AccessDenied, 0, path);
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
        throwFault(FileFault::InvalidName, path_);
    }
    // The new-file mode unless the user's own earlier result lends its mode: created with 0666,
    // the system takes the umask off.
    std::optional<std::uint32_t> kept;
    if (const std::optional<FileStatus> existing = platform::pathStatus(path_)) {
        if (!replaceable(existing->kind) || (source && existing->identity == *source)) {
            throw accessDenied(path_);
        }
        if (existing->kind == FileKind::Regular) {
            // A result the user has made read-only stays as it is, also for root.
            if ((existing->permissions & kAnyWriteBit) == 0) {
                throw accessDenied(path_);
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
    identity_ = platform::status(temp_.file, path_).identity;
    device_ = identity_->device;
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

bool ResultFile::restart() {
    if (committed_) {
        return false;
    }
    if (written_ == 0) {
        return true;
    }
    const std::string& errorPath = path_.empty() ? directory_ : path_;
    // The new temporary takes the mode the first one was given.
    const std::uint32_t mode =
        platform::status(temp_.file, errorPath).permissions & kKeptPermissions;
    discard();
    temp_ = platform::createTemporary(directory_, mode, errorPath);
    platform::setPermissions(temp_.file, mode, errorPath);
    if (identity_) {
        identity_ = platform::status(temp_.file, errorPath).identity;
    }
    direct_.reset();
    directTried_ = false;
    written_ = 0;
    writeBackStarted_ = 0;
    return true;
}

ResultFile::Staging::Staging() : buffer(kStagingBytes, platform::kDirectAlignment) {}

void ResultFile::write(std::span<const std::uint8_t> bytes) {
    if (direct_) {
        writeDirect(bytes);
        return;
    }
    while (!bytes.empty()) {
        std::size_t piece = std::min(bytes.size(), kWriteCallBytes);
        if (!directTried_ && written_ >= kBufferedLeadBytes) {
            const std::size_t misaligned =
                static_cast<std::size_t>(written_ % platform::kDirectAlignment);
            if (misaligned == 0) {
                directTried_ = true;
                // What went through the cache is on its way before the rest bypasses it.
                startWriteBack();
                if (platform::enableDirectWrites(temp_.file, written_)) {
                    direct_ = std::make_unique<Staging>();
                    writeDirect(bytes);
                    return;
                }
            } else {
                // Up to the next aligned offset, where unbuffered writing can begin, whatever
                // the sizes of the pieces that come.
                piece = std::min(piece, platform::kDirectAlignment - misaligned);
            }
        }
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

void ResultFile::complete() noexcept {
    // Unbuffered writing has its last piece still staged: that part goes at the commit.
    if (!direct_ && written_ > writeBackStarted_) {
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
            throw accessDenied(path_);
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

CommitErrors commitAll(std::span<ResultFile* const> files, CommitPolicy policy) {
    std::vector<std::vector<ResultFile*>> sets;
    if (policy == CommitPolicy::AllOrNone) {
        sets.emplace_back(files.begin(), files.end());
    } else {
        for (ResultFile* file : files) {
            sets.push_back({file});
        }
    }
    CommitErrors errors;
    for (CommitErrors& set : commitSets(sets)) {
        errors.insert(errors.end(), set.begin(), set.end());
    }
    return errors;
}

namespace {

CommitProblem problemOf(const JobError& error, bool published) {
    CommitProblem problem{.published = published, .text = error.what()};
    if (const auto* file = dynamic_cast<const FileError*>(&error)) {
        problem.fileError = *file;
    }
    return problem;
}

// What naming one file of a set changed, so that it can be taken back.
struct Named {
    ResultFile* file = nullptr;
    std::optional<platform::AsideEntry> aside; // the earlier entry at its name
    bool placed = false;                       // the file now holds the name
};

// The entry at a result's name that naming it would replace: kept aside first, so that it can
// be put back. Only a file or a symlink is ever replaced (publish refuses anything else).
std::optional<platform::AsideEntry> keepEarlier(const std::string& path,
                                                const std::string& directory) {
    const std::optional<FileStatus> earlier = platform::pathStatus(path);
    if (!earlier || !replaceable(earlier->kind)) {
        return std::nullopt;
    }
    return platform::setAside(path, directory, path);
}

// Whether the entry at `path` is `file`'s own, after a naming step that threw.
bool holdsName(const std::string& path, const std::optional<FileIdentity>& file) {
    try {
        const std::optional<FileStatus> now = platform::pathStatus(path);
        return file && now && now->kind == FileKind::Regular && now->identity == *file;
    } catch (const JobError&) {
        return false;
    }
}

// Gives a name back as it was before the set: the earlier entry put back, or the name freed.
void takeBack(const Named& named) noexcept {
    const std::string& path = named.file->path();
    try {
        if (named.aside && (named.placed || !named.aside->linked)) {
            platform::putBack(*named.aside, path, path);
            return;
        }
        if (named.placed) {
            platform::removeFile(path);
        }
    } catch (const JobError&) {
        // Nothing more can be done here; the error that ended the set is reported.
    }
    if (named.aside) {
        platform::removeFile(named.aside->path);
    }
}

} // namespace

SetErrors commitSets(std::span<const std::vector<ResultFile*>> sets) {
    std::vector<ResultFile*> files;
    for (const std::vector<ResultFile*>& set : sets) {
        files.insert(files.end(), set.begin(), set.end());
    }
    CommitErrors errors(files.size());
    const auto attempt = [&](std::size_t i, auto step) {
        if (errors[i]) {
            return;
        }
        try {
            step(*files[i]);
        } catch (const JobError& e) {
            errors[i] = problemOf(e, false);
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

    SetErrors result;
    std::set<std::string> directories;
    std::size_t first = 0; // the set's first file in `files`
    for (const std::vector<ResultFile*>& set : sets) {
        const auto setErrors = std::span(errors).subspan(first, set.size());
        first += set.size();
        const auto failedIn = [&] {
            return std::find_if(setErrors.begin(), setErrors.end(),
                                [](const auto& error) { return error.has_value(); });
        };
        // Named one after the other; what fails (or finds its name taken) gives back the rest.
        std::vector<Named> named;
        bool taken = false;
        if (failedIn() == setErrors.end()) {
            for (std::size_t k = 0; k < set.size() && !taken; ++k) {
                ResultFile& file = *set[k];
                Named step;
                step.file = &file;
                try {
                    if (set.size() > 1 && file.existing_ == platform::ExistingEntry::Replace) {
                        step.aside = keepEarlier(file.path_, file.directory_);
                    }
                    file.publish();
                    step.placed = !file.keptExisting_;
                    taken = file.keptExisting_;
                } catch (const JobError& e) {
                    setErrors[k] = problemOf(e, false);
                    step.placed = holdsName(file.path_, file.identity_);
                }
                named.push_back(std::move(step));
                if (setErrors[k]) {
                    break;
                }
            }
        }
        if (const auto failed = failedIn(); failed != setErrors.end() || taken) {
            // A lone result has no others to keep in step with: what it did stays as it is.
            if (set.size() > 1) {
                for (auto it = named.rbegin(); it != named.rend(); ++it) {
                    takeBack(*it);
                }
            }
            if (failed != setErrors.end()) {
                const std::string text =
                    "not written: " +
                    set[static_cast<std::size_t>(failed - setErrors.begin())]->path() + " failed";
                for (std::optional<CommitProblem>& error : setErrors) {
                    if (!error) {
                        error = CommitProblem{.text = text};
                    }
                }
            } else {
                for (ResultFile* file : set) {
                    file->keptExisting_ = true;
                    file->committed_ = true;
                }
            }
        } else {
            for (const Named& step : named) {
                if (step.aside) {
                    platform::removeFile(step.aside->path);
                }
                step.file->committed_ = true;
                if (!step.file->keptExisting_) {
                    directories.insert(step.file->directory_);
                }
            }
        }
        result.emplace_back(setErrors.begin(), setErrors.end());
    }
    // Each directory flushed once; its error lands on each result named in it, which stays
    // published: the name is given, only its surviving a power cut is not sure.
    for (const std::string& directory : directories) {
        try {
            platform::flushDirectory(directory);
        } catch (const JobError& e) {
            for (std::size_t s = 0; s < sets.size(); ++s) {
                for (std::size_t k = 0; k < sets[s].size(); ++k) {
                    const ResultFile& file = *sets[s][k];
                    if (!result[s][k] && file.committed_ && !file.keptExisting_ &&
                        file.directory_ == directory) {
                        result[s][k] = problemOf(e, true);
                    }
                }
            }
        }
    }
    return result;
}

void writeResult(const std::string& path, std::span<const std::uint8_t> bytes,
                 std::optional<FileIdentity> source) {
    ResultFile file(path, source);
    file.write(bytes);
    file.commit();
}

} // namespace morvane
