#pragma once

// The "More jobs" row under the form: one page per family (job_page.h), each with its own Run
// button and a "Will write" preview that a dry run fills (the names and sizes of the results).
// A run asks for the target directory, asks before an existing result is replaced, writes
// through the safe result writer (atomic, flushed, nothing left after a cancel or an error) and
// reports what it wrote.

#include "app/job_page.h"
#include "run/file_jobs.h"

#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

class BackgroundTask;
class BatchPage;
class QLabel;
class QPushButton;
class QTabWidget;

class MoreJobs : public QFrame {
    Q_OBJECT

  public:
    explicit MoreJobs(QWidget* parent = nullptr);

    // The file the pages work on (the one taken last).
    void setSource(const QString& path);
    // The page of `key` (a row of jobPageRows()), shown; nullptr when there is none.
    JobPage* showPage(const char* key);
    bool isRunning() const;
    // The Batch page, the last tab; shown.
    BatchPage* showBatch();
    BatchPage* batch() const { return batch_; }
    bool previewBusy() const;

    QTabWidget* tabs;
    struct Slot {
        const JobPageRow* row;
        JobPage* page;
        QLabel* preview;
        QPushButton* run;
    };
    const std::vector<Slot>& pages() const { return slots_; }
    // The slot of `key`; nullptr when there is none.
    const Slot* slot(const char* key) const;

    // Called on the thread of a run's naming step as it begins (tests hold the step there to
    // see the window answer meanwhile); nothing by default.
    std::function<void()> beforeNaming;

  signals:
    // A run wrote `results` from `source`.
    void resultsWritten(const QString& source, const QStringList& results);
    // A run started or ended: the window keeps every other input away meanwhile.
    void runningChanged(bool running);
    // A preview or a run's report is shown.
    void previewShown();

  private:
    void refresh();
    void refreshButtons();
    void runCurrent();
    // Turns the slot's Run into Cancel and keeps the other inputs away; `state` is shown.
    void enterRun(Slot& slot, const QString& state);
    void startRun(Slot& slot, const morvane::run::FileJobRequest& request);
    Slot& current();
    // The run the slot's page asks for on the file taken; nothing (with the fault shown) when
    // its options are wrong.
    std::optional<morvane::run::FileJobRequest>
    requestOf(Slot& slot, const std::variant<morvane::JobSpec, QString>& asked);

    std::vector<Slot> slots_;
    BatchPage* batch_;
    BackgroundTask* preview_;
    BackgroundTask* run_;
    QString source_;
    QString lastDir_;
    bool running_ = false;
    // The slot whose run was asked to stop, until the run has ended: told "Cancelled" unless
    // the run had published its results already.
    Slot* stopping_ = nullptr;
    // With MORVANE_TIMING set, each run's time from its start to its results goes to standard
    // error (for the benchmark against morvane-cli).
    bool timing_ = false;
};
