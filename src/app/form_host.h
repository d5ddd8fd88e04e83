#pragma once

#include "run/window_run.h"

#include <QElapsedTimer>

#include <mutex>

class TForm1;

// The window as the host of a run: turns its fields into the job, moves the bar, locks iBack,
// asks for the target directory and says "Done!!!".
class FormHost final : public morvane::run::WindowHost, private morvane::ProgressSink {
  public:
    explicit FormHost(TForm1& form);

    // The selected page's job (form_pages.h) over the block of Beginning and End.
    morvane::WordJob job(std::uint64_t sourceBytes) override;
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
