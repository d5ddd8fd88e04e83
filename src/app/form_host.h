#pragma once

#include "run/runner.h"

#include <QElapsedTimer>

#include <mutex>

class TForm1;

// The window as the host of a run: reads the controls, moves the bar, locks iBack, asks for
// the target directory and says "Done!!!".
class WindowHost final : public morvane::RunHost, private morvane::ProgressSink {
  public:
    explicit WindowHost(TForm1& form);

    std::string sourcePath() override;
    std::string beginText() override;
    std::string endText() override;
    int pageIndex() override;
    int optionIndex(int page) override;
    int modeIndex(int page) override;
    std::string logicDataText() override;
    int shiftCount() override;
    void normaliseReplaceData() override;
    std::string replaceOldText() override;
    std::string replaceNewText() override;
    void setInputLocked(bool locked) override;
    morvane::ProgressSink& progress() override { return *this; }
    // Runs `work` on a thread of its own while this thread handles the window's events, so the
    // window repaints, the bar moves and the close box answers.
    void runLong(const std::function<void()>& work) override;
    std::string lastTargetDirectory() override;
    // Empties the bar and gives it the range of `maximum`, before the run has locked the
    // window; no events are processed, so no input can slip in.
    void prepareBar(std::int64_t maximum);
    std::optional<std::string> chooseTargetDirectory() override;
    void reportDone(const std::string& resultPath) override;

  private:
    void setMaximum(std::int64_t maximum) override;
    void setPosition(std::int64_t position) override;
    void setBarMaximum(std::int64_t maximum);
    void processEventsNow();
    bool onWindowThread() const;
    // Shows on the bar what the work's thread has reported since the last call.
    void showReported();
    // With MORVANE_TIMING set, the time since `since` goes to standard error under `what`.
    void reportTime(const char* what, const QElapsedTimer& since) const;

    TForm1& form_;
    QElapsedTimer sinceEvents_;
    // Positions are divided by this when a range exceeds what the bar can show.
    std::int64_t scale_ = 1;

    // What the work's thread reports for the bar, taken over by the window's thread.
    std::mutex reportedMutex_;
    std::optional<std::int64_t> reportedMaximum_;
    std::optional<std::int64_t> reportedPosition_;

    // The phases of a run as timed for a benchmark: to the chooser, and from its answer on.
    bool timing_ = false;
    QElapsedTimer sinceStart_;
    QElapsedTimer sinceChosen_;
};
