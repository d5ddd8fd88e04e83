#pragma once

#include "job/progress.h"

#include <functional>
#include <optional>
#include <string>

namespace morvane {

// What a run needs of the program that drives it: the window, the command line, or a test.
// The runner asks for each value at the moment the run needs it.
class RunHost {
  public:
    virtual ~RunHost() = default;

    virtual std::string sourcePath() = 0;
    virtual std::string beginText() = 0; // byte offsets as hex texts
    virtual std::string endText() = 0;
    virtual int pageIndex() = 0; // 0 "Bit #15" … 6 "Replace"
    // Selected items of the page's "Options" and "Mode" groups (mode 0 where it has none).
    virtual int optionIndex(int page) = 0;
    virtual int modeIndex(int page) = 0;
    virtual std::string logicDataText() = 0;
    virtual int shiftCount() = 0; // 1 to 15
    // Brings the Replace data texts into their normal form for the selected mode before the
    // Replace job reads them.
    virtual void normaliseReplaceData() = 0;
    virtual std::string replaceOldText() = 0;
    virtual std::string replaceNewText() = 0;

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

// One press of Start: opens the source, computes the block, streams the selected job over the
// source into a waiting temporary (ParkedResult), asks for a directory and publishes the result
// there. Memory stays small whatever the file's size. The size measured at open is the run's
// size: an odd one gives "Read beyond end of file" once the source has been read through (the
// bar moving as it is read), and a source that shrinks during the run ends it with that error;
// nothing is written then. Returns the result's
// path, or nothing when the directory choice was cancelled. Errors are JobError with the text
// for the user; the source is never written.
std::optional<std::string> runJob(RunHost& host);

} // namespace morvane
