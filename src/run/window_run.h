#pragma once

#include "job/job_value.h"
#include "job/progress.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace morvane::run {

// What the window's run needs of the window: the job its fields ask for, and the services
// around the run (the lock, the bar, the long work, the directory question, the report).
class WindowHost {
  public:
    virtual ~WindowHost() = default;

    // The word job of the selected page over the block of its bounds. Asked for once the source
    // is open and of even size, never before: a source that cannot be opened or read leaves the
    // fields as they stand. `sourceBytes` is the source's size as opened; the block lies within
    // it. Throws EmptyBlockError for an empty or inverted block.
    virtual WordJob job(std::uint64_t sourceBytes) = 0;

    // Locks every input of the host for the run; unlocked again also after an error.
    virtual void setInputLocked(bool locked) = 0;
    // Positions may come from the thread that runs runLong's work.
    virtual ProgressSink& progress() = 0;
    // Runs `work` (the streaming of the job, the publishing of the result) and returns when it
    // is done, rethrowing its error. A window runs it on a thread of its own and handles its
    // events meanwhile, so that it stays live; `work` touches no part of the host but progress().
    virtual void runLong(const std::function<void()>& work) { work(); }
    // The directory the host's user chose last (empty when none): the result waits on its file
    // system, where it is most likely to go again.
    virtual std::string lastTargetDirectory() { return {}; }
    // The directory for the result, or nothing when the user cancels.
    virtual std::optional<std::string> chooseTargetDirectory() = 0;
    virtual void reportDone(const std::string& resultPath) = 0;
};

// The size the window shows as End for `path`: a record file's flat image, else the file's
// size as its directory entry gives it; nothing for a name that names nothing.
std::optional<std::uint64_t> imageBytesOf(const std::string& path);

// One press of Start on `source` (the path as the window holds it): opens the source, asks the
// host for the job, runs it through the engine's one entry (execute.h) over the source into a
// waiting temporary (ParkedResult), asks for a directory and publishes the result there. A
// record file (Intel HEX, S-records, TI-TXT) is read as its flat image, which the job's block
// lies in, and the result is written in the file's format as morvane-cli writes it. Memory stays
// small whatever the file's size. The size measured at open is the run's size: an odd one gives
// "Read beyond end of file" once the source has been read through (the bar moving as it is read),
// and a source that shrinks during the run ends it with that error; nothing is written then.
// Returns the result's path, or nothing when the directory choice was cancelled. Errors are
// JobError with the text for the user; the source is never written.
std::optional<std::string> runWindowJob(const std::string& source, WindowHost& host);

} // namespace morvane::run
