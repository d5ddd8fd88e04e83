#include "app/form1.h"

#include "app/app_look.h"
#include "app/compact_style.h"
#include "app/form_host.h"
#include "app/form_pages.h"
#include "app/form_parts.h"
#include "app/labeled_edit.h"
#include "app/message_boxes.h"
#include "app/open_file_dialog.h"
#include "app/progress_bar.h"
#include "app/radio_group.h"
#include "app/text_fit.h"
#include "app/xi_button.h"
#include "app/xi_panel.h"
#include "io/file_probe.h"
#include "job/block.h"
#include "job/errors.h"
#include "job/fields.h"
#include "job/hex_text.h"
#include "morvane_version.h"
#include "ops/words/job_table.h"
#include "run/window_run.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QMimeData>
#include <QRadioButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>

#include <optional>

namespace {

namespace ops = morvane::ops;

using form_parts::Geometry;
using form_parts::groupBox;
using form_parts::labeledEdit;
using form_parts::placed;

constexpr int kClientWidth = 454;
constexpr int kClientHeight = 192;
constexpr Geometry kBack{-1, -1, 456, 194}; // overhangs by a pixel so its edge is never seen
constexpr Geometry kPages{6, 46, 355, 110};
constexpr Geometry kPath{6, 17, 355, 21};
constexpr Geometry kBrowse{368, 17, 79, 25};
constexpr Geometry kAbout{341, 46, 20, 20};
constexpr Geometry kStart{368, 161, 80, 25};
constexpr Geometry kBlock{368, 46, 80, 110};
constexpr Geometry kBegin{10, 32, 60, 21};
constexpr Geometry kEnd{10, 80, 60, 21};
constexpr Geometry kBar{5, 163, 355, 20};

constexpr int kAboutRuleLength = 35;
constexpr QRgb kBlockTextColor = 0xFFFFFF; // the system window colour of the standard scheme

const QString kCaption = QStringLiteral("Morvane (v1.1)");
const QString kOpenTitle = QStringLiteral("Open File");
// "*.*" matches every file on the system this filter comes from, names without a dot included.
const QString kAnyFileFilter = QStringLiteral("Any File (*.*)");

// The first local file among dropped data; nothing for text or URLs of other schemes.
std::optional<QString> firstLocalFile(const QMimeData* data) {
    if (data == nullptr) {
        return std::nullopt;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            return url.toLocalFile();
        }
    }
    return std::nullopt;
}

TXiButton* button(QWidget* parent, const char* name, const QString& text, XiColorScheme scheme,
                  const Geometry& geometry) {
    auto* b = placed(new TXiButton(text, parent), name, geometry);
    b->setColorScheme(scheme);
    return b;
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kCaption);
    setWindowIcon(applicationIcon());
    setFont(windowFont());
    setFixedSize(kClientWidth, kClientHeight);
    createControls();
    for (QRadioButton* radio : findChildren<QRadioButton*>()) {
        radio->setStyle(compactStyle_);
    }
    fitTexts(this);
    setTabOrder();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

TForm1::~TForm1() = default;

void TForm1::createControls() {
    iBack = placed(new TXiPanel(this), "iBack", kBack);

    iPages = placed(new QTabWidget(iBack), "iPages", kPages);
    compactStyle_ = new CompactStyle(QStyleFactory::create(style()->name()));
    compactStyle_->setParent(this);
    iPages->tabBar()->setStyle(compactStyle_);
    iPages->tabBar()->setExpanding(false);
    iPages->setUsesScrollButtons(false);
    // A click on a page tab takes the focus, so the field being edited is left first.
    iPages->tabBar()->setFocusPolicy(Qt::StrongFocus);
    iPages->setElideMode(Qt::ElideNone);
    createPages();

    iPath = labeledEdit(iBack, "iPath", QString(), QStringLiteral("Open File"),
                        LabeledEdit::LabelPosition::Above, kPath, 0);
    iBrowse =
        button(iBack, "iBrowse", QStringLiteral("Browse"), XiColorScheme::csNeoDesert, kBrowse);
    iAbout = button(iBack, "iAbout", QStringLiteral("?"), XiColorScheme::csNeoGrass, kAbout);
    iAbout->setBold(true);
    iStart = button(iBack, "iStart", QStringLiteral("Start"), XiColorScheme::csNeoRose, kStart);
    iStart->setEnabled(false);

    iBlock = groupBox(iBack, "iBlock", QStringLiteral("Define Block"), kBlock);
    QPalette blockPalette = iBlock->palette();
    blockPalette.setColor(QPalette::WindowText, QColor(kBlockTextColor));
    iBlock->setPalette(blockPalette);
    iBlock->setEnabled(false);
    iBegin =
        labeledEdit(iBlock, "iBegin", QStringLiteral("0"), QStringLiteral("Beginning:"),
                    LabeledEdit::LabelPosition::Above, kBegin, morvane::field::kValueTypedLength);
    iBegin->setHint(QStringLiteral("(hex)"));
    iEnd = labeledEdit(iBlock, "iEnd", QStringLiteral("-"), QStringLiteral("End:"),
                       LabeledEdit::LabelPosition::Above, kEnd, morvane::field::kValueTypedLength);

    // The bar belongs to the window, so it stays live while iBack is disabled for a run.
    iBar = placed(new TProgressBar(this), "iBar", kBar);

    OpenDialog1 = createOpenDialog();
    setAcceptDrops(true);

    connect(iBrowse, &TXiButton::clicked, this, &TForm1::iBrowseClick);
    connect(iStart, &TXiButton::clicked, this, &TForm1::iStartClick);
    connect(iAbout, &TXiButton::clicked, this, &TForm1::iAboutClick);
    wireHexField(iData1, &TForm1::iData1Exit);
    wireHexField(iData2, &TForm1::iData2Exit);
    wireHexField(iData3, &TForm1::iData3Exit);
    wireHexField(iBegin, &TForm1::iBeginExit);
    wireHexField(iEnd, &TForm1::iEndExit);
    iPath->setLeaveHook([this] { iPathExit(); });
}

QFileDialog* TForm1::createOpenDialog() {
    auto* dialog = new OpenFileDialog(this, kOpenTitle, kAnyFileFilter);
    dialog->setObjectName(QStringLiteral("OpenDialog1"));
    if (!takenPath_.isEmpty()) {
        dialog->selectFile(takenPath_);
    }
    return dialog;
}

void TForm1::createPages() {
    for (const FormPage& page : formPages()) {
        createPage(*this, page);
    }
    iPages->setCurrentIndex(ops::kBit15);
}

void TForm1::setTabOrder() {
    // Hidden pages and disabled controls drop out of the chain by themselves.
    QList<QWidget*> chain{iPages};
    for (const FormPage& page : formPages()) {
        chain << pageTabChain(*this, page);
    }
    chain << iPath << iBrowse << iAbout << iStart << iBegin << iEnd;
    for (qsizetype i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    }
}

void TForm1::wireHexField(LabeledEdit* field, void (TForm1::*exitHandler)()) {
    field->setKeyPressHook([](QChar& typed) {
        if (!morvane::isHexFieldKey(typed.unicode())) {
            typed = QChar();
        }
    });
    field->setLeaveHook([this, exitHandler] { (this->*exitHandler)(); });
}

void TForm1::iBrowseClick() {
    // A fresh dialog on the name taken last: one that was cancelled keeps nothing the user typed
    // or browsed to in it.
    delete OpenDialog1;
    OpenDialog1 = createOpenDialog();
    if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty()) {
        return;
    }
    takeFile(OpenDialog1->selectedFiles().constFirst());
}

void TForm1::openFile(const QString& path) {
    takeFile(QFileInfo(path).absoluteFilePath());
}

bool TForm1::takeFile(const QString& path) {
    // Shown the system's way, as its own dialogs show paths (backslashes on Windows).
    takenPath_ = QDir::toNativeSeparators(path);
    iPath->setText(takenPath_);
    iStart->setEnabled(true);
    iBlock->setEnabled(true);
    // A name that names nothing keeps the size read last.
    if (const auto size = morvane::run::imageBytesOf(path.toStdString())) {
        fileSize_ = *size;
    }
    const QString digits = QString::fromStdString(morvane::hexTextForm(fileSize_));
    iEnd->setText(digits);
    iEnd->setHint(QString::fromStdString(morvane::fileSizeHint(fileSize_)));
    emit fileTaken(path);
    if (const int number = morvane::sizeWarningNumber(fileSize_)) {
        showWarning(this, QString::fromStdString(morvane::sizeWarningText(number)));
        return true;
    }
    return false;
}

void TForm1::iPathExit() {
    // A path typed over the one measured last is measured in its turn, so that End and the
    // bounds follow the file that Start will load.
    const QString path = iPath->text();
    if (path == takenPath_ || !morvane::namesFile(path.toStdString())) {
        return;
    }
    // A press on Start leaves the field. When the size warning shows, the press's release
    // never reaches Start, so the click the user made is completed once the box has closed:
    // the run starts as it does after a click that leaves a hex field.
    const bool pressOnStart = QApplication::focusWidget() == iStart &&
                              QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
    if (takeFile(path) && pressOnStart) {
        QMetaObject::invokeMethod(this, &TForm1::finishStartClick, Qt::QueuedConnection);
    }
}

void TForm1::finishStartClick() {
    // Still down: the release went to the box, or comes later and is no longer delivered to
    // Start, whose press the box interrupted. Once clicked, Start is up, so a late release that
    // does reach it clicks nothing more.
    if (running_ || !iStart->isDown()) {
        return;
    }
    iStart->setDown(false);
    iStart->click();
}

void TForm1::iStartClick() {
    FormHost host(*this);
    running_ = true;
    emit runningChanged(true);
    try {
        // The bar starts empty, with the measured file as its range, before the source is
        // opened: a source that cannot be opened leaves no earlier run's bar behind.
        host.prepareBar(static_cast<std::int64_t>(fileSize_ / morvane::kWordBytes));
        const QString source = iPath->text();
        if (const std::optional<std::string> result =
                morvane::run::runWindowJob(source.toStdString(), host)) {
            emit resultWritten(source, QString::fromStdString(*result));
        }
    } catch (const morvane::EmptyBlockError&) {
        // The seed's words: the negative maximum such a block asks of the bar.
        showErrorBox(this, QString::fromStdString(TProgressBar::rangeErrorText()));
    } catch (const morvane::JobError& e) {
        showErrorBox(this, QString::fromStdString(e.what()));
    }
    running_ = false;
    emit runningChanged(false);
    // A close asked for during the run takes effect now that the run is over; the window that
    // holds the form, when it is not a window of its own, closes.
    if (closeRequested_) {
        window()->close();
    }
}

void TForm1::iAboutClick() {
    const QChar cr(u'\r');
    showInformation(this, kCaption + cr + QString(kAboutRuleLength, u'_') + cr +
                              QStringLiteral("Morvane contributors") + cr +
                              QStringLiteral("Homepage: ") +
                              QString::fromUtf8(morvane::kHomepage.data(),
                                                static_cast<qsizetype>(morvane::kHomepage.size())));
}

void TForm1::iData1Exit() {
    iData1->setText(QString::fromStdString(
        morvane::field::operandText(iData1->text().toStdString(), morvane::field::kWordDigits)));
}

void TForm1::replaceDataExit(LabeledEdit* field) {
    const int digits = (iJob7->itemIndex() + 1) * morvane::field::kWordDigits;
    field->setText(
        QString::fromStdString(morvane::field::operandText(field->text().toStdString(), digits)));
}

void TForm1::iData2Exit() {
    replaceDataExit(iData2);
}

void TForm1::iData3Exit() {
    replaceDataExit(iData3);
}

void TForm1::iBeginExit() {
    iBegin->setText(
        QString::fromStdString(morvane::field::beginText(iBegin->text().toStdString(), fileSize_)));
}

void TForm1::iEndExit() {
    iEnd->setText(QString::fromStdString(morvane::field::endText(
        iBegin->text().toStdString(), iEnd->text().toStdString(), fileSize_)));
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (running_) {
        // The run goes on; its directory chooser then closes at once as cancelled.
        closeRequested_ = true;
        event->ignore();
        return;
    }
    event->accept();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!running_ && firstLocalFile(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (!running_ && firstLocalFile(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void TForm1::dropEvent(QDropEvent* event) {
    const std::optional<QString> path = firstLocalFile(event->mimeData());
    if (running_ || !path) {
        return;
    }
    event->acceptProposedAction();
    // Taken once the drop is over, so that the size warning does not hold up the file manager
    // the file came from.
    QMetaObject::invokeMethod(
        this,
        [this, file = *path] {
            if (!running_) {
                openFile(file);
            }
        },
        Qt::QueuedConnection);
}
