#include "app/more_jobs.h"

#include "app/background_task.h"
#include "app/batch_page.h"
#include "app/select_dir_dialog.h"
#include "run/file_jobs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <array>
#include <cstdio>
#include <memory>

namespace {

using morvane::JobSpec;
using morvane::run::RunReport;

constexpr std::uint64_t kKiB = 1024;

morvane::run::RunCallbacks cancellable(const std::atomic<bool>& cancelled) {
    morvane::run::RunCallbacks callbacks;
    callbacks.onProgress = [&cancelled](std::uint64_t, std::optional<std::uint64_t>) {
        if (cancelled) {
            throw morvane::JobError("cancelled");
        }
    };
    return callbacks;
}

QString sizeText(std::uint64_t bytes) {
    QString text = QString::number(bytes, 16).toUpper();
    if (bytes >= kKiB && bytes % kKiB == 0) {
        text += QStringLiteral(" (%1 KiB)").arg(bytes / kKiB);
    }
    return text;
}

// What the naming step before a run gives it: the request with what it read (identify's DATs),
// and the results that exist already.
struct Named {
    morvane::run::FileJobRequest request;
    QStringList existing;
};

struct Ran {
    RunReport report;
    QStringList written;
    QString notDurable; // the results hold their names, whose directory could not be flushed
};

std::vector<std::string> toStd(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list) {
        out.push_back(s.toStdString());
    }
    return out;
}

QString fileName(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).fileName();
}

} // namespace

MoreJobs::MoreJobs(QWidget* parent)
    : QFrame(parent), tabs(new QTabWidget(this)), preview_(new BackgroundTask(this)),
      run_(new BackgroundTask(this)), timing_(qEnvironmentVariableIsSet("MORVANE_TIMING")) {
    setObjectName(QStringLiteral("moreJobs"));
    setAccessibleName(QStringLiteral("More jobs"));
    tabs->setObjectName(QStringLiteral("moreJobsTabs"));
    tabs->setAccessibleName(QStringLiteral("More jobs pages"));
    tabs->tabBar()->setAccessibleName(QStringLiteral("More jobs tabs"));
    // A page per family leaves no room for a note beside the tabs: it is their tip.
    tabs->tabBar()->setToolTip(QStringLiteral("More jobs: the morvane-cli jobs, same core"));
    for (const JobPageRow& row : jobPageRows()) {
        auto* sheet = new QWidget(tabs);
        JobPage* page = row.create(sheet);
        auto* preview = new QLabel(sheet);
        preview->setAccessibleName(QStringLiteral("Will write"));
        preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
        preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        preview->setWordWrap(true);
        auto* run = new QPushButton(QStringLiteral("Run"), sheet);
        run->setAccessibleName(QStringLiteral("Run %1").arg(QString::fromLatin1(row.caption)));
        run->setAutoDefault(false);
        run->setEnabled(false);
        auto* side = new QVBoxLayout;
        auto* heading = new QLabel(QStringLiteral("<b>Will write</b>"), sheet);
        side->addWidget(heading);
        side->addWidget(preview, 1);
        side->addWidget(run, 0, Qt::AlignRight);
        auto* layout = new QHBoxLayout(sheet);
        layout->setContentsMargins(2, 2, 6, 4);
        layout->addWidget(page, 3);
        layout->addLayout(side, 2);
        tabs->addTab(sheet, QString::fromLatin1(row.caption));
        slots_.push_back({&row, page, preview, run});
        connect(page, &JobPage::optionsChanged, this, &MoreJobs::refresh);
        connect(run, &QPushButton::clicked, this, &MoreJobs::runCurrent);
    }
    std::vector<BatchPage::BatchJob> batchJobs;
    for (const Slot& slot : slots_) {
        batchJobs.push_back({QString::fromLatin1(slot.row->caption), slot.page});
    }
    batch_ = new BatchPage(std::move(batchJobs), tabs);
    tabs->addTab(batch_, QStringLiteral("Batch"));
    connect(batch_, &BatchPage::runningChanged, this, [this](bool running) {
        for (Slot& slot : slots_) {
            slot.page->setEnabled(!running);
        }
        tabs->tabBar()->setEnabled(!running);
        emit runningChanged(running);
    });
    connect(tabs, &QTabWidget::currentChanged, this, &MoreJobs::refresh);
    connect(run_, &BackgroundTask::idle, this, [this] {
        if (stopping_ != nullptr) {
            stopping_->preview->setText(QStringLiteral("Cancelled: nothing written."));
            stopping_ = nullptr;
        }
        if (running_) {
            running_ = false;
            for (Slot& slot : slots_) {
                slot.run->setText(QStringLiteral("Run"));
                slot.page->setEnabled(true);
            }
            tabs->tabBar()->setEnabled(true);
            emit runningChanged(false);
            refreshButtons();
        }
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs);
    refresh();
}

bool MoreJobs::isRunning() const {
    return running_ || batch_->isRunning();
}

BatchPage* MoreJobs::showBatch() {
    tabs->setCurrentWidget(batch_);
    return batch_;
}

bool MoreJobs::previewBusy() const {
    return preview_->busy();
}

MoreJobs::Slot& MoreJobs::current() {
    return slots_.at(static_cast<std::size_t>(std::max(tabs->currentIndex(), 0)));
}

const MoreJobs::Slot* MoreJobs::slot(const char* key) const {
    for (const Slot& s : slots_) {
        if (qstrcmp(s.row->key, key) == 0) {
            return &s;
        }
    }
    return nullptr;
}

JobPage* MoreJobs::showPage(const char* key) {
    for (std::size_t k = 0; k < slots_.size(); ++k) {
        if (qstrcmp(slots_[k].row->key, key) == 0) {
            tabs->setCurrentIndex(static_cast<int>(k));
            return slots_[k].page;
        }
    }
    return nullptr;
}

void MoreJobs::setSource(const QString& path) {
    source_ = path;
    refresh();
}

void MoreJobs::refreshButtons() {
    for (Slot& slot : slots_) {
        slot.run->setEnabled(running_ || !source_.isEmpty());
    }
}

void MoreJobs::refresh() {
    if (running_ || slots_.empty() || tabs->currentIndex() >= static_cast<int>(slots_.size())) {
        return;
    }
    refreshButtons();
    Slot& slot = current();
    if (source_.isEmpty()) {
        preview_->cancel();
        slot.preview->setText(QStringLiteral("Take a file first."));
        return;
    }
    const std::optional<morvane::run::FileJobRequest> request = requestOf(slot, slot.page->job());
    if (!request) {
        return;
    }
    slot.preview->setText(QStringLiteral("(a dry run is reading the file ...)"));
    JobPage* page = slot.page;
    QLabel* preview = slot.preview;
    preview_->start<morvane::run::FileJobOutcome>(
        [request = *request](const std::atomic<bool>& cancelled) mutable {
            morvane::run::ResultRegistry registry;
            request.cancelled = &cancelled; // heard while the DATs are read, too
            return morvane::run::runFileJob(request, cancellable(cancelled), registry);
        },
        [this, page, preview](const morvane::run::FileJobOutcome& outcome) {
            QStringList lines;
            for (const std::string& name : outcome.results) {
                lines << fileName(name) + QStringLiteral("   ") +
                             sizeText(outcome.report.resultBytes);
            }
            if (outcome.results.empty()) {
                lines << QStringLiteral("nothing (a report only)");
            }
            if (const QString found = page->reportText(outcome.report); !found.isEmpty()) {
                lines << QString() << found;
            }
            preview->setText(lines.join(QLatin1Char('\n')));
            emit previewShown();
        },
        [this, preview](const QString& error) {
            preview->setText(error);
            emit previewShown();
        });
}

std::optional<morvane::run::FileJobRequest>
MoreJobs::requestOf(Slot& slot, const std::variant<JobSpec, QString>& asked) {
    const auto fail = [&](const QString& wrong) {
        preview_->cancel();
        slot.preview->setText(wrong);
        slot.run->setEnabled(running_);
        emit previewShown();
        return std::nullopt;
    };
    if (const auto* wrong = std::get_if<QString>(&asked)) {
        return fail(*wrong);
    }
    const auto choices = slot.page->recordChoices();
    if (const auto* wrong = std::get_if<QString>(&choices)) {
        return fail(*wrong);
    }
    const QStringList sources = slot.page->sources(source_);
    if (sources.isEmpty()) {
        return fail(QStringLiteral("Add the chips first."));
    }
    morvane::run::FileJobRequest request;
    request.job = std::get<JobSpec>(asked);
    request.sources = toStd(sources);
    request.output = slot.page->outputName().toStdString();
    request.choices = std::get<morvane::run::RecordChoices>(choices);
    return request;
}

void MoreJobs::runCurrent() {
    Slot& slot = current();
    if (running_) {
        // The run may be past the point where it can stop (its results published): it is
        // waited for, and what it did is told.
        run_->stop();
        stopping_ = &slot;
        slot.run->setEnabled(false);
        slot.preview->setText(QStringLiteral("Cancelling ..."));
        return;
    }
    std::optional<morvane::run::FileJobRequest> request = requestOf(slot, slot.page->job());
    if (!request) {
        return;
    }
    if (morvane::resultCount(request->job) == 0) {
        enterRun(slot, QStringLiteral("Running ..."));
        startRun(slot, *request);
        return;
    }
    const std::optional<QString> dir = TSelectDirDlg::choose(window(), lastDir_);
    if (!dir) {
        return;
    }
    lastDir_ = *dir;
    request->directory = dir->toStdString();
    // The results' names may take reading every DAT (a result named after its entry) or a
    // whole record file: they are worked out on a thread, and the DATs read stay with the job
    // for its run.
    const QString shown = slot.preview->text();
    enterRun(slot, QStringLiteral("Working out the results' names ..."));
    Slot* named = &slot;
    run_->start<Named>(
        [request = *request, hold = beforeNaming](const std::atomic<bool>& cancelled) mutable {
            if (hold) {
                hold();
            }
            request.cancelled = &cancelled;
            morvane::run::prepareFileJobs(request.job, request.sources, &cancelled);
            Named result;
            for (const std::string& target : morvane::run::fileJobResults(request)) {
                if (QFileInfo::exists(QString::fromStdString(target))) {
                    result.existing << QDir::toNativeSeparators(QString::fromStdString(target));
                }
            }
            request.cancelled = nullptr;
            result.request = std::move(request);
            return result;
        },
        [this, named, shown](const Named& result) {
            if (stopping_ != nullptr) {
                return; // cancelled while the names were worked out: nothing runs
            }
            if (!result.existing.isEmpty() &&
                QMessageBox::question(window(), QStringLiteral("Replace?"),
                                      QStringLiteral("%1 exists already. Replace it?")
                                          .arg(result.existing.join(QStringLiteral(", "))),
                                      QMessageBox::Yes | QMessageBox::No,
                                      QMessageBox::No) != QMessageBox::Yes) {
                named->preview->setText(shown);
                return;
            }
            named->preview->setText(QStringLiteral("Running ..."));
            startRun(*named, result.request);
        },
        [this, named](const QString& error) {
            named->preview->setText(QStringLiteral("Not written: ") + error);
            emit previewShown();
        });
}

void MoreJobs::enterRun(Slot& slot, const QString& state) {
    running_ = true;
    preview_->cancel();
    for (Slot& s : slots_) {
        s.page->setEnabled(false);
        s.run->setEnabled(&s == &slot);
    }
    tabs->tabBar()->setEnabled(false);
    slot.run->setText(QStringLiteral("Cancel"));
    slot.preview->setText(state);
    emit runningChanged(true);
}

void MoreJobs::startRun(Slot& slot, const morvane::run::FileJobRequest& request) {
    JobPage* page = slot.page;
    QLabel* preview = slot.preview;
    const QString source = source_;
    QElapsedTimer since;
    since.start();
    run_->start<Ran>(
        [request = request](const std::atomic<bool>& cancelled) mutable {
            morvane::run::ResultRegistry registry;
            request.cancelled = &cancelled;
            const morvane::run::FileJobOutcome outcome =
                morvane::run::runFileJob(request, cancellable(cancelled), registry);
            Ran ran;
            ran.report = outcome.report;
            ran.notDurable = QString::fromStdString(outcome.notDurable);
            for (const std::string& written : outcome.results) {
                ran.written << QString::fromStdString(written);
            }
            return ran;
        },
        [this, page, preview, source, since](const Ran& ran) {
            stopping_ = nullptr; // done before a cancel could stop it: told as done
            if (timing_) {
                std::fprintf(stderr, "morvane: timing page %.6f s\n",
                             static_cast<double>(since.nsecsElapsed()) / 1e9);
                std::fflush(stderr);
            }
            QStringList lines;
            for (const QString& written : ran.written) {
                lines << QStringLiteral("Wrote ") + QDir::toNativeSeparators(written);
            }
            if (!ran.notDurable.isEmpty()) {
                lines << QStringLiteral("Its directory could not be flushed (") + ran.notDurable +
                             QStringLiteral("): the new name may not survive a power cut");
            }
            if (const QString found = page->reportText(ran.report); !found.isEmpty()) {
                lines << found;
            }
            preview->setText(lines.join(QLatin1Char('\n')));
            if (!ran.written.isEmpty()) {
                emit resultsWritten(source, ran.written);
            }
            emit previewShown();
        },
        [this, preview](const QString& error) {
            preview->setText(QStringLiteral("Not written: ") + error);
            emit previewShown();
        });
}
