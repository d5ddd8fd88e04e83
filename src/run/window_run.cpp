#include "run/window_run.h"

#include "io/file_error.h"
#include "io/file_probe.h"
#include "io/parked_result.h"
#include "io/paths.h"
#include "io/platform.h"
#include "io/result_file.h"
#include "io/source_file.h"
#include "job/block.h"
#include "run/execute.h"
#include "run/records/record_run.h"

#include <chrono>
#include <filesystem>
#include <set>
#include <vector>

namespace morvane::run {
namespace {

// Bytes per read while an odd-sized source is read through.
constexpr std::size_t kOddReadBytes = std::size_t{4} << 20;
// A write after the directory chooser that is done within this time leaves the bar alone; a
// longer one (a copy to another file system) shows its progress on it.
constexpr auto kQuietWrite = std::chrono::milliseconds(250);

class InputLock {
  public:
    explicit InputLock(WindowHost& host) : host_(host) { host_.setInputLocked(true); }
    ~InputLock() { host_.setInputLocked(false); }
    InputLock(const InputLock&) = delete;
    InputLock& operator=(const InputLock&) = delete;

  private:
    WindowHost& host_;
};

// Where the result waits for its directory, best first: the file system of the directory chosen
// last (where it most likely goes again, so that it only needs a name there), the source's
// directory, the system's temporary directory. The source's directory only for a regular file
// outside the pseudo and device file systems: beside a device node (/dev is held in memory) or
// in /proc or /sys the result would fill the memory or find no room.
std::vector<std::string> parkingDirectories(WindowHost& host, const SourceFile& source) {
    std::vector<std::string> directories;
    if (std::string last = host.lastTargetDirectory(); !last.empty()) {
        directories.push_back(std::move(last));
    }
    if (std::string beside = directoryPart(source.path());
        source.kind() == FileKind::Regular && platform::holdsWaitingResults(beside)) {
        directories.push_back(std::move(beside));
    }
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (!ec) {
        // As UTF-8, the program's path encoding.
        const std::u8string utf8 = temp.u8string();
        directories.emplace_back(utf8.begin(), utf8.end());
    }
    return directories;
}

// Streams the job into a parked result in the first directory that takes it. A directory that
// cannot hold it (no room, no write permission, a directory gone) passes the run on to the next
// one on another file system; an error of the source ends the run.
std::optional<ParkedResult> streamParked(WindowHost& host, const RecordRun& records,
                                         const Forms& forms, const RunCallbacks& callbacks,
                                         const std::vector<std::string>& directories) {
    std::optional<JobError> lastFailure;
    std::set<std::uint64_t> fullDevices;
    for (const std::string& directory : directories) {
        const std::optional<FileStatus> status = platform::targetStatus(directory);
        if (status && fullDevices.contains(status->identity.device)) {
            continue;
        }
        std::optional<ParkedResult> parked;
        try {
            parked.emplace(directory);
        } catch (const JobError& e) {
            lastFailure = e;
            continue;
        }
        WatchedSink sink(*parked);
        try {
            host.runLong([&] {
                ByteSink* const sinks[] = {&sink};
                execute(records.job(), records.sources(), sinks, callbacks, forms);
                sink.watch([&] { parked->finish(); });
            });
            return parked;
        } catch (const JobError& e) {
            if (!sink.failed()) {
                throw;
            }
            lastFailure = e;
            if (status) {
                fullDevices.insert(status->identity.device);
            }
        }
    }
    throw lastFailure.value_or(JobError(std::string(error_text::kAccessDenied)));
}

// An odd-sized source ends the run as a word-by-word load of it always has: the bar runs
// through the file as it is read, and then its last single byte is no word. Nothing is kept.
[[noreturn]] void readThroughOddSource(WindowHost& host, SourceFile& file, std::uint64_t size) {
    ProgressSink& progress = host.progress();
    progress.setMaximum(static_cast<std::int64_t>(size / kWordBytes));
    progress.setPosition(0);
    host.runLong([&] {
        std::vector<std::uint8_t> chunk(kOddReadBytes);
        std::uint64_t done = 0;
        while (const std::size_t got = file.read(chunk)) {
            done += got;
            progress.setPosition(static_cast<std::int64_t>(done / kWordBytes));
        }
    });
    throw JobError(std::string(error_text::kReadBeyondEnd));
}

} // namespace

std::optional<std::uint64_t> imageBytesOf(const std::string& path) {
    const std::optional<std::uint64_t> size = probeFileSize(path);
    if (!size) {
        return size;
    }
    try {
        SourceFile file = SourceFile::open(path, SourcePolicy::FilesOnly);
        if (file.kind() == FileKind::Regular) {
            const ImageSource image(file, {}, true);
            if (image.records()) {
                return image.imageBytes();
            }
        }
    } catch (const JobError&) {
        // A record file with a fault (Start reports it) or a file that cannot be read: its size.
    }
    return size;
}

std::optional<std::string> runWindowJob(const std::string& source, WindowHost& host) {
    ProgressSink& progress = host.progress();
    InputLock lock(host);

    std::string extension;
    FileIdentity sourceIdentity;
    std::optional<ParkedResult> parked;
    {
        // The window takes only files that end (no FIFO, no character device). The source is
        // closed again before the directory is asked for. A record file is read as its flat
        // image, and its result written in its format.
        SourceFile file = SourceFile::open(source, SourcePolicy::FilesOnly);
        sourceIdentity = file.identity();
        RecordRun records({});
        records.addSource(file);
        const std::uint64_t size = records.imageBytes();
        if (size % kWordBytes != 0) {
            readThroughOddSource(host, *records.sources()[0], size);
        }
        const WordJob job = host.job(size);
        records.setJob(job, JobOffsets::Image);
        extension = resultExtension(records.job(), 0);
        // An empty source has no block: End is held to its 0 words.
        const Block block = blockOfRange(job.block, static_cast<std::size_t>(size / kWordBytes));
        const auto maximum = static_cast<std::int64_t>(block.size()) - 1;
        progress.setPosition(0);
        progress.setMaximum(maximum);

        RunCallbacks callbacks;
        // The job's bar: its range spread over the whole stream, which reads and writes the
        // bytes outside the block too.
        callbacks.onProgress = [&progress, maximum, size](std::uint64_t done,
                                                          std::optional<std::uint64_t>) {
            progress.setPosition(
                static_cast<std::int64_t>(static_cast<double>(maximum) * static_cast<double>(done) /
                                          static_cast<double>(size)));
        };
        // The header of records names the result, whichever directory it goes to.
        const std::string names[] = {resultPath(source, "", extension)};
        parked = streamParked(host, records, records.forms(names), callbacks,
                              parkingDirectories(host, file));
    }

    const std::optional<std::string> targetDir = host.chooseTargetDirectory();
    if (!targetDir) {
        return std::nullopt;
    }
    const std::string result = resultPath(source, *targetDir, extension);
    const auto writeStart = std::chrono::steady_clock::now();
    bool barShown = false;
    host.runLong([&] {
        parked->publish(result, sourceIdentity, [&](std::uint64_t done, std::uint64_t total) {
            if (!barShown) {
                if (std::chrono::steady_clock::now() - writeStart < kQuietWrite) {
                    return;
                }
                barShown = true;
                progress.setPosition(0);
                progress.setMaximum(static_cast<std::int64_t>(total / kWordBytes));
            }
            progress.setPosition(static_cast<std::int64_t>(done / kWordBytes));
        });
    });
    host.reportDone(result);
    return result;
}

} // namespace morvane::run
