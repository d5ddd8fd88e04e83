#include "app/workbench.h"

#include "app/batch_page.h"
#include "app/checksums_page.h"
#include "app/file_panel.h"
#include "app/form1.h"
#include "app/form_pages.h"
#include "app/identify_page.h"
#include "app/labeled_edit.h"
#include "app/more_jobs.h"
#include "app/radio_group.h"
#include "app/status_strip.h"
#include "app/xi_panel.h"
#include "ops/words/job_table.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>

namespace {

namespace ops = morvane::ops;

// The classic form's client area, which the compact window is.
constexpr QSize kFormSize{454, 192};
// The workbench's first size, before one is remembered: the form, the inspector beside it, the
// row of more jobs and the status strip under them.
constexpr QSize kDefaultSize{820, 520};
constexpr int kInspectorWidth = 340;
// Room for every row of the inspector with two lines of evidence and a wrapped verdict.
constexpr int kInspectorHeight = 236;
constexpr int kGap = 4;

const QString kCompactKey = QStringLiteral("window/compact");
const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kDatsKey = QStringLiteral("identify/dats");

QStringList localFiles(const QMimeData* data) {
    QStringList files;
    if (data != nullptr) {
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile()) {
                files << url.toLocalFile();
            }
        }
    }
    return files;
}

// Whether `w` is a part of a control of `page` (a drop-down's editor, a list's header), which
// goes with the control in the tab order.
bool insideControl(const QWidget* w, const QWidget* page) {
    for (const QWidget* up = w->parentWidget(); up != nullptr && up != page;
         up = up->parentWidget()) {
        if (qobject_cast<const QComboBox*>(up) != nullptr ||
            qobject_cast<const QAbstractScrollArea*>(up) != nullptr) {
            return true;
        }
    }
    return false;
}

// The classic window's frame: a fixed size with a minimise box and no maximise box.
constexpr Qt::WindowFlags kClassicFlags = Qt::Window | Qt::CustomizeWindowHint |
                                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
constexpr Qt::WindowFlags kWorkbenchFlags = kClassicFlags | Qt::WindowMaximizeButtonHint;

} // namespace

Workbench::Workbench(QSettings* settings, QWidget* parent)
    : QWidget(parent, kWorkbenchFlags), settings_(settings) {
    setObjectName(QStringLiteral("Workbench"));
    form_ = new TForm1;
    // The form as a child at the window's top left: the same client coordinates as the window
    // it is on its own.
    form_->setParent(this, Qt::Widget);
    setWindowTitle(form_->windowTitle());
    setWindowIcon(form_->windowIcon());
    inspector_ = new FileInspector(this);
    inspector_->setFixedWidth(kInspectorWidth);
    inspector_->setMinimumHeight(kInspectorHeight);
    jobs_ = new MoreJobs(this);
    status_ = new StatusStrip(this);
    compactToggle_ = new QPushButton(QStringLiteral("Compact window"), status_);
    compactToggle_->setAccessibleName(QStringLiteral("Compact window: the classic form alone"));
    compactToggle_->setToolTip(QStringLiteral("Shows the classic form alone (Ctrl+Shift+B "
                                              "brings the workbench back)"));
    compactToggle_->setAutoDefault(false);
    if (auto* row = qobject_cast<QBoxLayout*>(status_->layout()->itemAt(0)->layout())) {
        row->addWidget(compactToggle_);
    }

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kGap);
    grid->setVerticalSpacing(kGap);
    grid->addWidget(form_, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(inspector_, 0, 1);
    grid->addWidget(jobs_, 1, 0, 1, 2);
    grid->addWidget(status_, 2, 0, 1, 2);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);
    grid->setSizeConstraint(QLayout::SetNoConstraint);

    // After the form's own chain (which ends at End), the inspector, the jobs and the strip.
    QList<QWidget*> chain{form_->iEnd,          inspector_->copyCrc,
                          inspector_->copySha,  inspector_->fixChecksum,
                          inspector_->useOrder, inspector_->allCandidates,
                          jobs_->tabs->tabBar()};
    for (const MoreJobs::Slot& slot : jobs_->pages()) {
        for (QWidget* input : slot.page->findChildren<QWidget*>()) {
            if (input->focusPolicy() != Qt::NoFocus && input->window() == slot.page->window() &&
                !insideControl(input, slot.page)) {
                chain << input;
            }
        }
        chain << slot.run;
    }
    BatchPage* batch = jobs_->batch();
    chain << batch->fileList << batch->addButton << batch->removeButton << batch->clearButton
          << batch->jobChoice << batch->outDir << batch->chooseDir << batch->skipExisting
          << batch->results << batch->saveButton << batch->run;
    chain << status_->openFolder << compactToggle_;
    for (qsizetype i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    }

    connect(form_, &TForm1::fileTaken, this, [this](const QString& path) {
        inspector_->inspect(path);
        jobs_->setSource(path);
    });
    connect(form_, &TForm1::runningChanged, this, &Workbench::lockAround);
    connect(form_, &TForm1::resultWritten, status_, &StatusStrip::showResult);
    connect(jobs_, &MoreJobs::resultsWritten, this,
            [this](const QString& source, const QStringList& results) {
                status_->showResult(source, results.constFirst());
            });
    connect(jobs_, &MoreJobs::runningChanged, this, [this](bool running) {
        form_->iBack->setEnabled(!running);
        inspector_->setEnabled(!running);
        compactToggle_->setEnabled(!running);
        setAcceptDrops(!running);
    });
    connect(inspector_, &FileInspector::useClassic, this, &Workbench::useClassic);
    connect(inspector_, &FileInspector::fixChecksumRequested, this, [this] {
        if (auto* page = qobject_cast<ChecksumsPage*>(jobs_->showPage("checksums"))) {
            page->chooseFix();
        }
    });
    // The batch's classic job: the selected page and options over each whole file.
    batch->setClassicJob([this]() -> std::optional<morvane::JobSpec> {
        const FormPage* page = findFormPage(form_->iPages->currentIndex());
        if (page == nullptr) {
            return std::nullopt;
        }
        return morvane::JobSpec(pageJob(*form_, *page));
    });
    // The DAT folders: the Identify page sets them, the inspector uses them; remembered.
    if (auto* identify = qobject_cast<IdentifyPage*>(jobs_->slot("identify")->page)) {
        if (settings_ != nullptr) {
            const QStringList dats = settings_->value(kDatsKey).toStringList();
            identify->setDatFolders(dats);
            inspector_->setDatFolders(dats);
        }
        connect(identify, &IdentifyPage::datFoldersChanged, this,
                [this](const QStringList& folders) {
                    if (settings_ != nullptr) {
                        settings_->setValue(kDatsKey, folders);
                    }
                    inspector_->setDatFolders(folders);
                    if (!inspector_->path().isEmpty()) {
                        inspector_->inspect(inspector_->path());
                    }
                });
    }
    connect(inspector_, &FileInspector::applyGuessRequested, this,
            [this] { jobs_->showPage("guess"); });
    connect(compactToggle_, &QPushButton::clicked, this, [this] { setCompact(true); });
    auto* back = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+B")), this);
    connect(back, &QShortcut::activated, this, [this] {
        if (!form_->isRunning() && !jobs_->isRunning()) {
            setCompact(!compact_);
        }
    });
    setAcceptDrops(true);
    // Several files dropped on the form are a batch too (one is the form's, as ever).
    form_->installEventFilter(this);

    bool compact = false;
    if (settings_ != nullptr) {
        compact = settings_->value(kCompactKey, false).toBool();
    }
    resize(kDefaultSize);
    if (settings_ != nullptr && settings_->contains(kGeometryKey)) {
        restoreGeometry(settings_->value(kGeometryKey).toByteArray());
    }
    compact_ = !compact;
    setCompact(compact);
    // The classic window starts centred on the desktop, and so does a workbench with no
    // remembered place.
    const bool remembered = settings_ != nullptr && settings_->contains(kGeometryKey);
    if (const QScreen* screen = QGuiApplication::primaryScreen();
        screen && (compact || !remembered)) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

Workbench::~Workbench() = default;

void Workbench::setCompact(bool compact) {
    if (compact == compact_) {
        return;
    }
    const bool shown = isVisible();
    if (!compact_ && settings_ != nullptr && shown) {
        settings_->setValue(kGeometryKey, saveGeometry());
    }
    compact_ = compact;
    for (QWidget* around : std::initializer_list<QWidget*>{inspector_, jobs_, status_}) {
        around->setVisible(!compact);
    }
    const QPoint at = pos();
    if (compact) {
        setWindowFlags(kClassicFlags);
        setFixedSize(kFormSize);
    } else {
        setWindowFlags(kWorkbenchFlags);
        setMinimumSize(kFormSize.width() + kGap + kInspectorWidth, kFormSize.height() + 160);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        if (settings_ != nullptr && settings_->contains(kGeometryKey)) {
            restoreGeometry(settings_->value(kGeometryKey).toByteArray());
        } else {
            resize(kDefaultSize);
        }
    }
    if (shown) {
        move(at);
        show();
    }
    if (settings_ != nullptr) {
        settings_->setValue(kCompactKey, compact);
    }
}

void Workbench::openFile(const QString& path) {
    form_->openFile(path);
}

void Workbench::useClassic(const ClassicChoice& choice) {
    form_->iPages->setCurrentIndex(choice.page);
    RadioGroup* options = nullptr;
    switch (choice.page) {
    case ops::kSwap:
        options = form_->iJob2;
        break;
    case ops::kLogic:
        options = form_->iJob5;
        break;
    default:
        break;
    }
    if (options != nullptr) {
        options->setItemIndex(choice.option);
    }
    if (!choice.data.isEmpty() && choice.page == ops::kLogic) {
        form_->iData1->setText(choice.data);
    }
}

void Workbench::lockAround(bool locked) {
    inspector_->setEnabled(!locked);
    jobs_->setEnabled(!locked);
    compactToggle_->setEnabled(!locked);
}

void Workbench::closeEvent(QCloseEvent* event) {
    // The form decides, as it does as a window of its own: a close during its run waits for
    // the run's end.
    QCloseEvent asked;
    QCoreApplication::sendEvent(form_, &asked);
    if (!asked.isAccepted() || jobs_->isRunning()) {
        event->ignore();
        return;
    }
    if (settings_ != nullptr && !compact_) {
        settings_->setValue(kGeometryKey, saveGeometry());
    }
    event->accept();
}

void Workbench::dragEnterEvent(QDragEnterEvent* event) {
    if (!form_->isRunning() && !localFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void Workbench::dragMoveEvent(QDragMoveEvent* event) {
    if (!form_->isRunning() && !localFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

bool Workbench::eventFilter(QObject* watched, QEvent* event) {
    if (watched == form_ && event->type() == QEvent::Drop && !compact_ && !form_->isRunning() &&
        !jobs_->isRunning()) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (const QStringList files = localFiles(drop->mimeData()); files.size() > 1) {
            drop->acceptProposedAction();
            jobs_->showBatch()->addFiles(files);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Workbench::dropEvent(QDropEvent* event) {
    const QStringList files = localFiles(event->mimeData());
    if (form_->isRunning() || jobs_->isRunning() || files.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    if (files.size() > 1) {
        // Several files are a batch.
        jobs_->showBatch()->addFiles(files);
        return;
    }
    // Taken once the drop is over, as the form takes one dropped on it.
    QMetaObject::invokeMethod(
        this,
        [this, file = files.constFirst()] {
            if (!form_->isRunning()) {
                openFile(file);
            }
        },
        Qt::QueuedConnection);
}
