#pragma once

// The Batch page: one job on several files (dropped on the window, or added here), the results
// in one output folder, those that exist skipped or replaced after a question, a table of results
// (path, status, and the CRC-32 of a result or what a report found) that fills as the batch runs,
// and the report saved as JSON lines as morvane-cli --json writes it. A comparison weighs the
// good image chosen here against each file, identify looks each file up, a patch is applied to
// each file. Cancel stops the batch: the result being written is given up, those written before
// it stay.

#include "app/batch_report.h"
#include "app/job_page.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class BackgroundTask;
struct BatchRequest;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

class BatchPage : public QWidget {
    Q_OBJECT

  public:
    // The job of the classic form's selected page and options, over a whole file.
    using ClassicJob = std::function<std::optional<morvane::JobSpec>()>;
    struct BatchJob {
        QString caption;
        JobPage* page;
    };
    // `pages`: the pages whose job the batch can run, as the row holds them.
    explicit BatchPage(std::vector<BatchJob> pages, QWidget* parent = nullptr);
    ~BatchPage() override;

    void setClassicJob(ClassicJob job) { classicJob_ = std::move(job); }
    void addFiles(const QStringList& paths);
    QStringList files() const;
    bool isRunning() const { return running_; }
    // The report of the last run, one JSON object per line.
    const std::vector<std::string>& reportLines() const { return report_; }
    // Writes the report to `path` through the safe result writer; the error's words, or empty.
    QString saveReport(const QString& path) const;

    QListWidget* fileList;
    QPushButton* addButton;
    QPushButton* removeButton;
    QPushButton* clearButton;
    QComboBox* jobChoice;
    QLineEdit* outDir;
    QPushButton* chooseDir;
    QLineEdit* goodImage; // what compare and verify weigh each file against
    QPushButton* chooseGood;
    QCheckBox* skipExisting;
    QPushButton* run;
    QPushButton* saveButton;
    QTableWidget* results;
    QLabel* state;

    // Called on the thread of the naming step before a batch that may replace results, as it
    // begins (tests hold the step there to see the window answer meanwhile); nothing by default.
    std::function<void()> beforeNaming;

  signals:
    void runningChanged(bool running);
    // A batch ended (done, cancelled or failed before its first file).
    void finished();

  private:
    void start();
    // Runs the batch (its job's shared reading done already, or done first on its thread).
    void runBatch(BatchRequest batch);
    void setRunning(bool running);
    void refreshButtons();
    void addLines(const morvane::JobSpec& job, const std::vector<BatchLine>& lines);
    // A line of the report and its row of the table.
    void addRow(const std::string& json, const QStringList& cells);

    std::vector<BatchJob> pages_;
    const JobPage* runningPage_ = nullptr; // the page whose job runs; nullptr: the classic one
    ClassicJob classicJob_;
    BackgroundTask* task_;
    std::vector<std::string> report_;
    bool running_ = false;
    bool naming_ = false; // the results' names are being worked out, nothing run yet
    int written_ = 0;
    int skipped_ = 0;
    int failed_ = 0;
};
