/*
 * Runs one job over a list of files and fills a table of results while the work goes on. start()
 * checks the form on the window's thread and builds a BatchRequest, a value the worker can own.
 * When results might be replaced, a first task counts those that exist and a question follows;
 * runBatch() then starts the task that does the runs. The worker calls runOne() for each run and
 * queues its lines to addLines(), so widgets, counters and report_ are touched on the window's
 * thread alone. running_ covers both tasks and falls when the background task goes idle.
 */
#include "app/batch_page.h"

#include "app/background_task.h"
#include "app/batch_report.h"
#include "app/error_words.h"
#include "app/identify_page.h"
#include "app/path_list.h"
#include "app/select_dir_dialog.h"
#include "cli/report.h"
#include "io/file_error.h"
#include "io/result_file.h"
#include "run/file_jobs.h"
#include "run/identify/chip_set.h"
#include "run/patch_run.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

using morvane::JobSpec;
namespace run = morvane::run;

// The results table's columns.
enum Column { kPath, kStatus, kCrc, kColumns };
// Rows the lists show at their smallest.
constexpr int kListedRows = 3;

// Keeps the order of the list, as the runs and the report follow it.
std::vector<std::string> toStd(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list) {
        out.push_back(s.toStdString());
    }
    return out;
}

} // namespace

// What the batch runs: the job, how record files are read, its runs, where the results go.
struct BatchRequest {
    // A run of the batch: its sources and the batch's file it is for.
    struct Run {
        std::vector<std::string> sources;
        // May differ from the sources when a run reads more than the file it is about. A table row
        // shows this path when no result has a name to show instead.
        std::string file;
    };
    JobSpec job;
    run::RecordChoices choices;
    std::vector<std::string> files; // the batch's files, in order
    std::vector<Run> runs;
    // Stays empty for a job without results; start() takes that as the sign that nothing can be
    // replaced.
    std::string directory;
    std::string output; // the results' name (interleave, bank), as -o gives it
    run::Clobber clobber = run::Clobber::Replace;
};

namespace {

using Run = BatchRequest::Run;

// Serves the naming step and the run alike, so the names counted before the question come from the
// same directory, output name and choices as the names written to later. Digests and the cancel
// flag are added by runOne() alone.
run::FileJobRequest requestOf(const BatchRequest& batch, const Run& one) {
    run::FileJobRequest request;
    request.job = batch.job;
    request.sources = one.sources;
    request.directory = batch.directory;
    request.output = batch.output;
    request.clobber = batch.clobber;
    request.choices = batch.choices;
    return request;
}

// The path an error is about: a result that could not be written, a file a patch run names,
// else the source.
std::string errorPathOf(const morvane::JobError& error, const std::string& source) {
    // The first match wins, so an error that fits more than one of these kinds is named by the
    // earlier test. A pointer cast gives null for another kind, which lets the tests follow one
    // another without an exception.
    if (const auto* target = dynamic_cast<const run::TargetError*>(&error)) {
        return target->path;
    }
    // A file error with an empty path names nothing, so it falls through to the patch lookup and
    // from there to the source.
    if (const auto* file = dynamic_cast<const morvane::FileError*>(&error);
        file != nullptr && !file->path.empty()) {
        return file->path;
    }
    return run::patchErrorPath(error).value_or(source);
}

// One run of the batch (a file, every chip of interleave, a ROM after its patches): its
// report's lines.
std::vector<BatchLine> runOne(const BatchRequest& batch, const Run& one,
                              run::ResultRegistry& registry, const std::atomic<bool>& cancelled) {
    run::FileJobRequest request = requestOf(batch, one);
    // The table's CRC-32 column and the digests of the JSON line are both filled from these.
    request.digests = true;
    // The flag goes in by two ways: in the request, and through the progress callback, which turns
    // it into an exception so that a long run is left at its next progress call instead of at its
    // end.
    request.cancelled = &cancelled;
    run::RunCallbacks callbacks;
    callbacks.countChanges = true;
    callbacks.onProgress = [&cancelled](std::uint64_t, std::optional<std::uint64_t>) {
        if (cancelled) {
            throw morvane::JobError("cancelled");
        }
    };
    // A job that only reports has 0 results but still needs a line to say how it went, hence at
    // least 1. A job with 2 results gives two lines, with index 0 and 1, that share the run's
    // sources and file.
    const std::size_t count = std::max<std::size_t>(morvane::resultCount(batch.job), 1);
    std::vector<BatchLine> lines(count);
    for (std::size_t k = 0; k < count; ++k) {
        lines[k].sources = one.sources;
        lines[k].file = one.file;
        lines[k].index = k;
        lines[k].fill = batch.choices.layout.fill;
    }
    try {
        const run::FileJobOutcome outcome = run::runFileJob(request, callbacks, registry);
        // One outcome covers the whole run: each line holds a copy and later picks its own entry
        // by index, and Written or Skipped holds for all lines of the run together.
        for (BatchLine& line : lines) {
            line.outcome = outcome;
            line.status = outcome.status == run::FileJobOutcome::Status::Skipped
                              ? BatchLine::Status::Skipped
                              : BatchLine::Status::Written;
        }
    } catch (const morvane::JobError& e) {
        // A cancel must end the whole batch, so it is passed on to the worker. Another job error
        // becomes Failed lines, and the batch goes on with its next run.
        if (cancelled) {
            throw;
        }
        // Named as the command line names them before the run.
        const std::vector<std::string> named = run::namedResults(request);
        for (BatchLine& line : lines) {
            line.status = BatchLine::Status::Failed;
            // Needs a run with at least one source: front() of an empty list is undefined.
            line.errorPath = errorPathOf(e, one.sources.front());
            line.errorOffset = run::patchErrorOffset(e);
            line.error = errorWords(e).toStdString();
            // A failed line carries the names too, so its JSON object can tell which result is
            // lacking, while its table row shows the batch's file.
            line.outcome.results = named;
        }
    }
    return lines;
}

// How many results of a run exist already (none when it cannot be read: the run reports that).
int existingResults(const BatchRequest& batch, const Run& one) {
    int existing = 0;
    try {
        // With four targets of which two are on disk this gives 2. The names are worked out before
        // the first one is counted, so an error there leaves the count at 0.
        for (const std::string& target : run::fileJobResults(requestOf(batch, one))) {
            existing += QFileInfo::exists(QString::fromStdString(target)) ? 1 : 0;
        }
    } catch (const morvane::JobError&) {
    }
    return existing;
}

} // namespace

// What the naming step before a batch gives its runs: the batch with what it read (identify's
// DATs), and how many of its results exist already.
struct NamedBatch {
    BatchRequest batch;
    int existing = 0;
};

BatchPage::BatchPage(std::vector<BatchJob> pages, QWidget* parent)
    : QWidget(parent), pages_(std::move(pages)), task_(new BackgroundTask(this)) {
    setObjectName(QStringLiteral("batchPage"));
    fileList = new QListWidget(this);
    fileList->setAccessibleName(QStringLiteral("Files of the batch"));
    fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fileList->setMinimumHeight(fileList->fontMetrics().height() * kListedRows);
    addButton = new QPushButton(QStringLiteral("Add..."), this);
    addButton->setAccessibleName(QStringLiteral("Add files to the batch"));
    removeButton = new QPushButton(QStringLiteral("Remove"), this);
    removeButton->setAccessibleName(QStringLiteral("Remove the selected files"));
    clearButton = new QPushButton(QStringLiteral("Clear"), this);
    clearButton->setAccessibleName(QStringLiteral("Clear the batch"));
    jobChoice = new QComboBox(this);
    jobChoice->setAccessibleName(QStringLiteral("Job of the batch"));
    // Must stay the first entry: start() reads index 0 as the classic page and index n as pages_[n
    // - 1], so entry 2 is the second page given. The loop below keeps that order.
    jobChoice->addItem(QStringLiteral("The classic page, as set above"));
    for (const BatchJob& page : pages_) {
        jobChoice->addItem(QStringLiteral("The %1 page, as set").arg(page.caption));
    }
    outDir = new QLineEdit(this);
    outDir->setAccessibleName(QStringLiteral("Output folder"));
    outDir->setPlaceholderText(QStringLiteral("asked for at Run"));
    chooseDir = new QPushButton(QStringLiteral("Choose..."), this);
    chooseDir->setAccessibleName(QStringLiteral("Choose the output folder"));
    goodImage = new QLineEdit(this);
    goodImage->setAccessibleName(QStringLiteral("Good image each file is compared with"));
    goodImage->setPlaceholderText(QStringLiteral("Compare: each file against it"));
    chooseGood = new QPushButton(QStringLiteral("Choose..."), this);
    chooseGood->setAccessibleName(QStringLiteral("Choose the good image"));
    skipExisting = new QCheckBox(QStringLiteral("Skip existing results"), this);
    skipExisting->setAccessibleName(QStringLiteral("Skip existing results"));
    skipExisting->setChecked(true);
    run = new QPushButton(QStringLiteral("Run"), this);
    run->setAccessibleName(QStringLiteral("Run the batch"));
    saveButton = new QPushButton(QStringLiteral("Save report..."), this);
    saveButton->setAccessibleName(QStringLiteral("Save the report as JSON lines"));
    results = new QTableWidget(0, kColumns, this);
    results->setAccessibleName(QStringLiteral("Results of the batch"));
    // In the order of Column, whose last value, kColumns, is thereby the number of columns: 3.
    results->setHorizontalHeaderLabels(
        {QStringLiteral("Path"), QStringLiteral("Status"), QStringLiteral("CRC-32 or finding")});
    results->horizontalHeader()->setSectionResizeMode(kPath, QHeaderView::Stretch);
    results->horizontalHeader()->setSectionResizeMode(kStatus, QHeaderView::ResizeToContents);
    results->horizontalHeader()->setSectionResizeMode(kCrc, QHeaderView::ResizeToContents);
    results->verticalHeader()->setVisible(false);
    results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    state = new QLabel(QStringLiteral("Drop several files on the window, or add them here."), this);
    state->setAccessibleName(QStringLiteral("State of the batch"));
    // In a dialog, a push button with auto-default on can be pressed by Enter in a line edit; here
    // that could start a batch while a folder is being typed.
    for (QPushButton* b :
         {addButton, removeButton, clearButton, chooseDir, chooseGood, run, saveButton}) {
        b->setAutoDefault(false);
    }

    auto* fileButtons = new QVBoxLayout;
    fileButtons->setSpacing(2);
    for (QPushButton* b : {addButton, removeButton, clearButton}) {
        fileButtons->addWidget(b);
    }
    fileButtons->addStretch();
    auto* left = new QGridLayout;
    left->setSpacing(3);
    left->addWidget(fileList, 0, 0);
    left->addLayout(fileButtons, 0, 1);
    auto* jobLabel = new QLabel(QStringLiteral("&Job"), this);
    jobLabel->setBuddy(jobChoice);
    auto* dirLabel = new QLabel(QStringLiteral("&Output folder"), this);
    dirLabel->setBuddy(outDir);
    auto* options = new QGridLayout;
    options->setSpacing(3);
    options->addWidget(jobLabel, 0, 0);
    options->addWidget(jobChoice, 0, 1, 1, 2);
    options->addWidget(dirLabel, 1, 0);
    options->addWidget(outDir, 1, 1);
    options->addWidget(chooseDir, 1, 2);
    auto* goodLabel = new QLabel(QStringLiteral("&Good image"), this);
    goodLabel->setBuddy(goodImage);
    options->addWidget(goodLabel, 2, 0);
    options->addWidget(goodImage, 2, 1);
    options->addWidget(chooseGood, 2, 2);
    options->addWidget(skipExisting, 3, 1, 1, 2);
    left->addLayout(options, 1, 0, 1, 2);
    auto* right = new QVBoxLayout;
    right->setSpacing(3);
    right->addWidget(results, 1);
    right->addWidget(state);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(run);
    right->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addLayout(left, 1);
    layout->addLayout(right, 1);

    connect(addButton, &QPushButton::clicked, this, [this] {
        addFiles(QFileDialog::getOpenFileNames(window(), QStringLiteral("Add files")));
    });
    connect(removeButton, &QPushButton::clicked, this, [this] {
        // Deleting an item also takes it out of the list widget. selectedItems() returns a list of
        // its own, so the walk is not disturbed by the items that go.
        qDeleteAll(fileList->selectedItems());
        refreshButtons();
    });
    connect(clearButton, &QPushButton::clicked, this, [this] {
        fileList->clear();
        refreshButtons();
    });
    connect(chooseDir, &QPushButton::clicked, this, [this] {
        if (const std::optional<QString> dir = TSelectDirDlg::choose(window(), outDir->text())) {
            outDir->setText(*dir);
        }
    });
    connect(chooseGood, &QPushButton::clicked, this, [this] {
        const QString file =
            QFileDialog::getOpenFileName(window(), QStringLiteral("The good image"));
        if (!file.isEmpty()) {
            goodImage->setText(file);
        }
    });
    connect(run, &QPushButton::clicked, this, [this] {
        // The same button starts and cancels, and running_ tells which is meant. A cancel does not
        // clear running_ here: the worker may still be busy, so the form stays locked until the
        // task reports idle.
        if (running_) {
            task_->cancel();
            state->setText(naming_ ? QStringLiteral("Cancelled: nothing written.")
                                   : QStringLiteral("Cancelled: the results listed are written, "
                                                    "the one in hand was given up."));
            naming_ = false;
            return;
        }
        start();
    });
    connect(saveButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            window(), QStringLiteral("Save report"), QStringLiteral("report.jsonl"),
            QStringLiteral("JSON lines (*.jsonl *.json)"));
        if (path.isEmpty()) {
            return;
        }
        if (const QString error = saveReport(path); !error.isEmpty()) {
            QMessageBox::warning(window(), QStringLiteral("Warning"), error);
        }
    });
    connect(task_, &BackgroundTask::idle, this, [this] {
        // The one place that sets the page back to not running, whether the batch was done,
        // cancelled, refused at the question or stopped by an error. The callbacks of the tasks
        // only set the text and leave the rest to this.
        if (running_) {
            setRunning(false);
            emit finished();
        }
    });
    refreshButtons();
}

// Left to the base class, the task would be deleted as a child only after the page's own members
// were gone, while the worker's function still holds the page's pointer. Deleting it here also
// takes it off the page's children, so it is not deleted twice.
BatchPage::~BatchPage() {
    // The batch's thread posts to the page: it ends before the page does.
    delete task_;
}

void BatchPage::addFiles(const QStringList& paths) {
    addPaths(fileList, paths, true);
    refreshButtons();
}

QStringList BatchPage::files() const {
    return listedPaths(fileList);
}

void BatchPage::refreshButtons() {
    // Run stays enabled through a batch even though the list is locked, because it is then the
    // Cancel button. The report can be saved only between batches, when it no longer grows.
    run->setEnabled(running_ || fileList->count() > 0);
    saveButton->setEnabled(!running_ && !report_.empty());
}

// Locks every input of the batch while it runs, for both the naming step and the runs. The signal
// comes last, so a slot that asks isRunning() or looks at the buttons finds the new state.
void BatchPage::setRunning(bool running) {
    running_ = running;
    run->setText(running ? QStringLiteral("Cancel") : QStringLiteral("Run"));
    for (QWidget* w :
         std::initializer_list<QWidget*>{fileList, addButton, removeButton, clearButton, jobChoice,
                                         outDir, chooseDir, goodImage, chooseGood, skipExisting}) {
        w->setEnabled(!running);
    }
    refreshButtons();
    emit runningChanged(running);
}

// Each line ends in a newline, the last one too, as JSON Lines readers expect. An empty return
// means the report was written; a job error from the writer comes back as its words, for the
// caller to show.
QString BatchPage::saveReport(const QString& path) const {
    std::string text;
    for (const std::string& line : report_) {
        text += line + '\n';
    }
    try {
        morvane::writeResult(
            path.toStdString(),
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } catch (const morvane::JobError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Runs on the window's thread, from the calls the worker queues. The counters add lines, not runs:
// a run that gave two results adds 2 to the written ones, and a finished report job adds 1 to them
// as well, though its row says "done".
void BatchPage::addLines(const JobSpec& job, const std::vector<BatchLine>& lines) {
    for (const BatchLine& line : lines) {
        QString path = QString::fromStdString(line.file);
        QString status;
        QString crc;
        switch (line.status) {
        case BatchLine::Status::Written:
            ++written_;
            status =
                morvane::resultCount(job) == 0 ? QStringLiteral("done") : QStringLiteral("written");
            // The result's own path replaces the batch's file as soon as there is a result for
            // this index. A report job has no results, so index 0 fails the test and the row keeps
            // the file's path.
            if (line.index < line.outcome.results.size()) {
                path = QString::fromStdString(line.outcome.results[line.index]);
                // Here at() relies on the digests runOne() asked for: there must be a CRC-32 for
                // each result, or it throws.
                crc = QString::fromStdString(line.outcome.crc32.at(line.index)).toUpper();
            } else if (runningPage_ != nullptr) {
                // Only the page that made the job can word its finding; for the classic page the
                // cell stays empty.
                crc = runningPage_->verdictText(line.outcome.report);
            }
            break;
        case BatchLine::Status::Skipped:
            ++skipped_;
            status = QStringLiteral("skipped (exists)");
            if (line.index < line.outcome.results.size()) {
                path = QString::fromStdString(line.outcome.results[line.index]);
            }
            break;
        case BatchLine::Status::Failed:
            ++failed_;
            status = QStringLiteral("failed: ") + QString::fromStdString(line.error);
            break;
        }
        addRow(batchJsonLine(job, line), {QDir::toNativeSeparators(path), status, crc});
    }
    state->setText(QStringLiteral("%1 written, %2 skipped, %3 failed")
                       .arg(written_)
                       .arg(skipped_)
                       .arg(failed_));
}

// The one place that adds to report_ and to the table, so report line n and row n stay about the
// same result. A missing cell becomes empty text, and the tooltip gives the whole text where a
// column is too narrow for it.
void BatchPage::addRow(const std::string& json, const QStringList& cells) {
    report_.push_back(json);
    const int row = results->rowCount();
    results->insertRow(row);
    for (int c = 0; c < kColumns; ++c) {
        auto* item = new QTableWidgetItem(cells.value(c));
        item->setToolTip(cells.value(c));
        results->setItem(row, c, item);
    }
}

// Works through the form in steps that can each end the start with a message or silently. The last
// report and its table are left alone until runBatch() clears them, so a start that is turned down
// here loses nothing.
void BatchPage::start() {
    BatchRequest batch;
    const QStringList listed = files();
    if (listed.isEmpty()) {
        return;
    }
    batch.files = toStd(listed);
    const int chosen = jobChoice->currentIndex();
    const JobPage* page = nullptr;
    // Covers -1 too, which a combo box gives when nothing is chosen.
    if (chosen <= 0) {
        const std::optional<JobSpec> classic = classicJob_ ? classicJob_() : std::nullopt;
        if (!classic) {
            state->setText(QStringLiteral("The classic page has no job to run."));
            return;
        }
        batch.job = *classic;
        for (const std::string& file : batch.files) {
            // The classic job takes one file at a time, so files a and b make two runs, each with
            // itself as its only source.
            batch.runs.push_back({{file}, file});
        }
    } else {
        // The page decides how the files fall into runs: it may put several into one, so runs and
        // files need not be equal in number. A QString in place of the runs is the reason they
        // cannot be made, and is shown as it stands.
        page = pages_.at(static_cast<std::size_t>(chosen - 1)).page;
        const auto asked = page->batchRuns(listed, goodImage->text().trimmed());
        if (const auto* wrong = std::get_if<QString>(&asked)) {
            state->setText(*wrong);
            return;
        }
        const auto choices = page->recordChoices();
        if (const auto* wrong = std::get_if<QString>(&choices)) {
            state->setText(*wrong);
            return;
        }
        const BatchRuns& runs = std::get<BatchRuns>(asked);
        batch.job = runs.job;
        for (const BatchRun& one : runs.runs) {
            batch.runs.push_back({toStd(one.sources), one.file.toStdString()});
        }
        batch.choices = std::get<run::RecordChoices>(choices);
        batch.output = page->outputName().toStdString();
    }
    // A job that only reports needs no folder, so neither the dialog nor the folder's making is
    // reached for it.
    if (morvane::resultCount(batch.job) > 0) {
        if (outDir->text().isEmpty()) {
            const std::optional<QString> dir = TSelectDirDlg::choose(window(), QString());
            if (!dir) {
                return;
            }
            outDir->setText(*dir);
        }
        batch.directory = outDir->text().toStdString();
        // mkpath() also makes missing parents and succeeds when the folder is there already.
        if (!QDir().mkpath(outDir->text())) {
            state->setText(QStringLiteral("The output folder cannot be made."));
            return;
        }
    }
    batch.clobber = skipExisting->isChecked() ? run::Clobber::Keep : run::Clobber::Replace;
    // Set before a run can queue its lines, since addLines() reads it to word a report's finding.
    runningPage_ = page;
    // With existing results kept, or with no folder to write to, there is nothing to ask about, so
    // the naming step is passed over.
    if (batch.clobber == run::Clobber::Keep || batch.directory.empty()) {
        runBatch(std::move(batch));
        return;
    }
    // Before results are replaced the question is asked, which needs their names: a view named
    // after its DAT entry is named once its file is identified, a record file's once it is
    // read. That is done on a thread; the DATs read then serve the runs too.
    naming_ = true;
    state->setText(QStringLiteral("Working out the results' names ..."));
    setRunning(true);
    // The worker owns the batch and a copy of the hook and does not hold the page, so it cannot
    // reach a widget. The lambda is mutable because the batch is moved on into the answer.
    task_->start<NamedBatch>(
        [batch = std::move(batch),
         hold = beforeNaming](const std::atomic<bool>& cancelled) mutable {
            if (hold) {
                hold();
            }
            run::prepareFileJobs(batch.job, batch.files, &cancelled);
            NamedBatch named;
            for (const Run& one : batch.runs) {
                if (cancelled) {
                    throw morvane::JobError("cancelled");
                }
                named.existing += existingResults(batch, one);
            }
            // Moved only after the loop, which still reads its runs. The job goes along as
            // prepared.
            named.batch = std::move(batch);
            return named;
        },
        [this](const NamedBatch& named) {
            naming_ = false;
            // The question is put only when something would be replaced, and No is the default
            // button. Nothing has been written up to this point, so refusing leaves the files as
            // they were.
            if (named.existing > 0 &&
                QMessageBox::question(
                    window(), QStringLiteral("Replace?"),
                    QStringLiteral("%1 of the results exist already. Replace them?")
                        .arg(named.existing),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
                state->setText(QStringLiteral("Not run: nothing replaced."));
                return;
            }
            // Starts the second task from within the answer to the first, with running_ still
            // true; runBatch() allows for that.
            runBatch(named.batch);
        },
        [this](const QString& error) {
            naming_ = false;
            state->setText(error);
        });
}

// Reached from start() directly or after the naming step. The report, table and counters are
// cleared together, as addLines() adds to all three.
void BatchPage::runBatch(BatchRequest batch) {
    report_.clear();
    results->setRowCount(0);
    written_ = skipped_ = failed_ = 0;
    state->setText(QStringLiteral("Running ..."));
    // After the naming step the page is running already, and a second call would emit
    // runningChanged(true) twice for one batch.
    if (!running_) {
        setRunning(true);
    }
    refreshButtons();
    // Copied before the batch moves into the worker's lambda. Each queued call takes a copy of its
    // own, so it can still be carried out when the worker and its batch are gone.
    const JobSpec asked = batch.job;
    task_->start<int>(
        [this, batch = std::move(batch), asked](const std::atomic<bool>& cancelled) mutable {
            // What every run shares is read once (identify's DATs).
            run::prepareFileJobs(batch.job, batch.files, &cancelled);
            // One registry serves all runs of the batch, so it has to outlive the loop below; a
            // new one for each run would know nothing of the runs before.
            run::ResultRegistry registry;
            bool answered = true;
            for (const Run& one : batch.runs) {
                if (cancelled) {
                    throw morvane::JobError("cancelled");
                }
                std::vector<BatchLine> lines = runOne(batch, one, registry, cancelled);
                for (const BatchLine& line : lines) {
                    // Once false it stays false: lines answered true, false, true give false. It
                    // must be worked out before the lines are moved into the queued call.
                    answered = answered && batchLineAnswered(batch.job, line);
                }
                // Shown on the window's thread; dropped with the page.
                QMetaObject::invokeMethod(
                    this, [this, asked, lines = std::move(lines)] { addLines(asked, lines); },
                    Qt::QueuedConnection);
            }
            // Catches a cancel that came during the last run, after the loop's own check, so the
            // files are not tried together for a batch that was given up.
            if (cancelled) {
                throw morvane::JobError("cancelled");
            }
            // identify, as morvane-cli ends: files not identified alone may be chips of one
            // image together.
            for (const run::ChipFilesMatch& found :
                 run::identifyFilesTogether(batch.job, batch.files, answered)) {
                // One row for each set found, with its chips joined as in "a.bin + b.bin". These
                // rows go through addRow() directly and so leave the written, skipped and failed
                // counts as they are.
                QStringList chips;
                for (const std::string& chip : found.chips) {
                    chips << QDir::toNativeSeparators(QString::fromStdString(chip));
                }
                QMetaObject::invokeMethod(
                    this,
                    [this, json = morvane::cli::chipSetJsonLine(found),
                     cells = QStringList{chips.join(QStringLiteral(" + ")),
                                         QStringLiteral("identified together"),
                                         chipFilesText(found)}] { addRow(json, cells); },
                    Qt::QueuedConnection);
            }
            // Carries no meaning: the results have gone to the page through the queued calls, and
            // the task only needs some value to end with.
            return 0;
        },
        [this](const int&) {
            // The queued lines come first: the answer is posted after them.
            state->setText(state->text() + QStringLiteral(". Done."));
        },
        [this](const QString& error) { state->setText(QStringLiteral("Stopped: ") + error); });
}
