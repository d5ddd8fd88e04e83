#include "app/more_jobs.h"

#include "app/background_task.h"
#include "app/select_dir_dialog.h"
#include "io/result_file.h"
#include "io/source_file.h"
#include "run/records/image_source.h"
#include "run/results.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <array>
#include <memory>

namespace {

using morvane::JobSpec;
using morvane::run::RunReport;

constexpr std::uint64_t kKiB = 1024;

// Standard output, which no page writes to.
class NoOutput final : public morvane::ByteSink {
  public:
    void write(std::span<const std::uint8_t>) override {}
};

// The source as the pages' jobs read it. Record files are the command line's for now: their
// results take the source's format there.
std::unique_ptr<morvane::run::ImageSource> binaryImage(morvane::SourceFile& file) {
    auto image = std::make_unique<morvane::run::ImageSource>(file, morvane::run::RecordChoices{});
    if (image->records()) {
        throw morvane::JobError("a record file: these pages take binary images; "
                                "morvane-cli runs the job on it");
    }
    return image;
}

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

struct Ran {
    RunReport report;
    QStringList written;
    QString notDurable; // the results hold their names, whose directory could not be flushed
};

} // namespace

MoreJobs::MoreJobs(QWidget* parent)
    : QFrame(parent), tabs(new QTabWidget(this)), preview_(new BackgroundTask(this)),
      run_(new BackgroundTask(this)) {
    setObjectName(QStringLiteral("moreJobs"));
    setAccessibleName(QStringLiteral("More jobs"));
    tabs->setObjectName(QStringLiteral("moreJobsTabs"));
    tabs->setAccessibleName(QStringLiteral("More jobs pages"));
    tabs->tabBar()->setAccessibleName(QStringLiteral("More jobs tabs"));
    auto* note = new QLabel(QStringLiteral("More jobs: the morvane-cli jobs, same core"), tabs);
    note->setEnabled(false);
    tabs->setCornerWidget(note, Qt::TopRightCorner);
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
    connect(tabs, &QTabWidget::currentChanged, this, &MoreJobs::refresh);
    connect(run_, &BackgroundTask::idle, this, [this] {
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

bool MoreJobs::previewBusy() const {
    return preview_->busy();
}

MoreJobs::Slot& MoreJobs::current() {
    return slots_.at(static_cast<std::size_t>(std::max(tabs->currentIndex(), 0)));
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

QStringList MoreJobs::resultNames(const JobSpec& job) const {
    const QString name = QFileInfo(source_).fileName();
    QStringList names;
    for (std::size_t k = 0; k < morvane::resultCount(job); ++k) {
        names << name + QLatin1Char('.') + QString::fromStdString(morvane::resultExtension(job, k));
    }
    return names;
}

void MoreJobs::refresh() {
    if (running_ || slots_.empty()) {
        return;
    }
    refreshButtons();
    Slot& slot = current();
    if (source_.isEmpty()) {
        preview_->cancel();
        slot.preview->setText(QStringLiteral("Take a file first."));
        return;
    }
    const std::variant<JobSpec, QString> asked = slot.page->job();
    if (const auto* wrong = std::get_if<QString>(&asked)) {
        preview_->cancel();
        slot.preview->setText(*wrong);
        slot.run->setEnabled(false);
        emit previewShown();
        return;
    }
    const JobSpec job = std::get<JobSpec>(asked);
    const QStringList names = resultNames(job);
    slot.preview->setText(QStringLiteral("(a dry run is reading the file ...)"));
    const std::string path = source_.toStdString();
    JobPage* page = slot.page;
    QLabel* preview = slot.preview;
    preview_->start<RunReport>(
        [job, path](const std::atomic<bool>& cancelled) {
            morvane::SourceFile file =
                morvane::SourceFile::open(path, morvane::SourcePolicy::FilesOnly);
            const auto image = binaryImage(file);
            const std::array<morvane::SourceFile*, 1> sources{&image->file()};
            const std::vector<morvane::ByteSink*> sinks(morvane::resultCount(job), nullptr);
            return morvane::run::execute(job, sources, sinks, cancellable(cancelled));
        },
        [this, names, page, preview](const RunReport& report) {
            QStringList lines;
            for (const QString& name : names) {
                lines << name + QStringLiteral("   ") + sizeText(report.resultBytes);
            }
            if (names.isEmpty()) {
                lines << QStringLiteral("nothing (a report only)");
            }
            if (const QString found = page->reportText(report); !found.isEmpty()) {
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

void MoreJobs::runCurrent() {
    Slot& slot = current();
    if (running_) {
        run_->cancel();
        slot.preview->setText(QStringLiteral("Cancelled: nothing written."));
        return;
    }
    const std::variant<JobSpec, QString> asked = slot.page->job();
    if (const auto* wrong = std::get_if<QString>(&asked)) {
        slot.preview->setText(*wrong);
        return;
    }
    const JobSpec job = std::get<JobSpec>(asked);
    QStringList targets;
    if (morvane::resultCount(job) > 0) {
        const std::optional<QString> dir = TSelectDirDlg::choose(window(), lastDir_);
        if (!dir) {
            return;
        }
        lastDir_ = *dir;
        QStringList existing;
        for (const QString& name : resultNames(job)) {
            targets << QDir(*dir).filePath(name);
            if (QFileInfo::exists(targets.back())) {
                existing << QDir::toNativeSeparators(targets.back());
            }
        }
        if (!existing.isEmpty() &&
            QMessageBox::question(window(), QStringLiteral("Replace?"),
                                  QStringLiteral("%1 exists already. Replace it?")
                                      .arg(existing.join(QStringLiteral(", "))),
                                  QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No) != QMessageBox::Yes) {
            return;
        }
    }
    running_ = true;
    preview_->cancel();
    for (Slot& s : slots_) {
        s.page->setEnabled(false);
        s.run->setEnabled(&s == &slot);
    }
    tabs->tabBar()->setEnabled(false);
    slot.run->setText(QStringLiteral("Cancel"));
    slot.preview->setText(QStringLiteral("Running ..."));
    emit runningChanged(true);

    const std::string path = source_.toStdString();
    std::vector<std::string> files;
    for (const QString& t : targets) {
        files.push_back(t.toStdString());
    }
    JobPage* page = slot.page;
    QLabel* preview = slot.preview;
    const QString source = source_;
    run_->start<Ran>(
        [job, path, files, targets](const std::atomic<bool>& cancelled) {
            morvane::SourceFile file =
                morvane::SourceFile::open(path, morvane::SourcePolicy::FilesOnly);
            const auto image = binaryImage(file);
            morvane::run::ResultRegistry registry;
            NoOutput none;
            morvane::run::ResultSet results(files, {&file}, morvane::run::Clobber::Replace,
                                            registry, none);
            results.open();
            const std::array<morvane::SourceFile*, 1> sources{&image->file()};
            Ran ran;
            ran.report =
                morvane::run::execute(job, sources, results.sinks(), cancellable(cancelled));
            results.produced(path);
            if (cancelled) {
                throw morvane::JobError("cancelled");
            }
            const std::vector<morvane::ResultFile*> set = results.files();
            if (!set.empty()) {
                const auto errors = morvane::commitSets(std::span(&set, 1));
                for (const std::optional<morvane::CommitProblem>& error : errors.front()) {
                    if (error && !error->published) {
                        throw morvane::JobError(error->text);
                    }
                    if (error) {
                        ran.notDurable = QString::fromStdString(error->text);
                    }
                }
            }
            ran.written = targets;
            return ran;
        },
        [this, page, preview, source](const Ran& ran) {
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
