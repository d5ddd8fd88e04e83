/*
 * Builds the inspector panel and fills it from two background tasks: one inspects the file, the
 * other looks it up in the DAT sources, and each end is announced by its own signal. inspect()
 * records the path, blanks the rows and starts the work; the findings arrive whole and are spread
 * over the rows, the header and the order guess. What the guess leads to is held either as a
 * classic page choice or as a flag, and the Use button emits the matching signal. clear() resets
 * that state, so it has to run before new findings are shown.
 */
#include "app/file_panel.h"

#include "app/identify_page.h"
#include "io/source_file.h"
#include "run/identify/dat_load.h"
#include "run/records/image_source.h"

#include "app/background_task.h"
#include "job/hex_text.h"
#include "ops/words/job_table.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

namespace ops = morvane::ops;
namespace guess = morvane::ops::guess;
using morvane::run::HeaderFinding;
using morvane::run::Inspection;

constexpr std::uint64_t kKiB = 1024;
// Record ranges listed by name; more are counted.
constexpr std::size_t kListedRanges = 3;
// Lines of evidence shown under the verdict.
constexpr std::size_t kEvidenceLines = 2;
// Hex digits shown of each end of the SHA-1.
constexpr int kShownDigestEnds = 12;
// The Logic page's XOR item and the immediate data that inverts every byte of a word.
constexpr int kXorItem = 1;
// Items of the Swap page's options, as classicChoiceFor hands them out: Word mode, then Long mode.
constexpr int kWordItem = 0;
constexpr int kLongItem = 1;
// Job codes that a header finding may name as the step to run first; classicChoiceForJob turns
// them into pages.
constexpr std::uint16_t kSwapWordsJob = 0x100;
constexpr std::uint16_t kSwapLongsJob = 0x101;

QString hex(std::uint64_t value) {
    return QString::fromStdString(morvane::hexTextForm(value));
}

QString fileName(const QString& path) {
    return QFileInfo(path).fileName();
}

// The KiB figure is added for whole multiples alone: 524288 bytes gain "(512 KiB)", while 1536
// bytes, one and a half KiB, keep just the hex count.
QString sizeText(std::uint64_t bytes) {
    QString text = hex(bytes) + QStringLiteral(" bytes");
    if (bytes >= kKiB && bytes % kKiB == 0) {
        text += QStringLiteral(" (%1 KiB)").arg(bytes / kKiB);
    }
    return text;
}

QString formatText(const Inspection& inspection) {
    switch (inspection.format) {
    case morvane::ImageFormat::Binary:
        return QStringLiteral("binary");
    case morvane::ImageFormat::IntelHex:
        return QStringLiteral("Intel HEX");
    case morvane::ImageFormat::SRecord:
        return QStringLiteral("S-record");
    case morvane::ImageFormat::TiTxt:
        return QStringLiteral("TI-TXT");
    }
    // Reached by a value outside the enumerators; the row then carries no format name.
    return {};
}

QString rangesText(const Inspection& inspection) {
    QStringList listed;
    for (std::size_t k = 0; k < inspection.ranges.size() && k < kListedRanges; ++k) {
        const ops::AddressRange& r = inspection.ranges[k];
        // Ranges are half-open, so the last address shown is end - 1: begin 0x100 with end 0x200
        // is listed as 0x100 to 0x1FF.
        listed << hex(r.begin) + QLatin1Char('-') + hex(r.end - 1);
    }
    QString text = listed.join(QStringLiteral(", "));
    // With five ranges, three are spelled out and the text ends in "and 2 more".
    if (inspection.ranges.size() > kListedRanges) {
        text += QStringLiteral(" and %1 more").arg(inspection.ranges.size() - kListedRanges);
    }
    return text;
}

QString partText(const Inspection& inspection) {
    const morvane::ChipPart* part = inspection.part;
    if (part == nullptr) {
        return QStringLiteral("larger than every part listed");
    }
    const QString name = QString::fromUtf8(part->name.data(), static_cast<int>(part->name.size()));
    // An image of exactly the part's size is marked "="; otherwise the rest is given as free, so
    // 0x60000 bytes in a 0x80000 part leave 0x20000. The subtraction below is unsigned and relies
    // on the part being no smaller than the image.
    if (part->bytes == inspection.imageBytes) {
        return QStringLiteral("= ") + name;
    }
    return QStringLiteral("fits %1 (%2 bytes free)")
        .arg(name, hex(part->bytes - inspection.imageBytes));
}

QString systemText(ops::HeaderSystem system) {
    switch (system) {
    case ops::HeaderSystem::Genesis:
        return QStringLiteral("Genesis");
    case ops::HeaderSystem::Snes:
        return QStringLiteral("SNES");
    case ops::HeaderSystem::Kickstart:
        return QStringLiteral("Kickstart");
    case ops::HeaderSystem::OptionRom:
        return QStringLiteral("Option ROM");
    case ops::HeaderSystem::N64:
        return QStringLiteral("N64");
    }
    return {};
}

QString valuesText(const std::vector<ops::HeaderValue>& values) {
    QStringList parts;
    for (const ops::HeaderValue& v : values) {
        // The width asked for is two hex digits per byte of the value, so a two-byte checksum asks
        // for four digits.
        parts << QString::fromUtf8(v.name.data(), static_cast<int>(v.name.size())) +
                     QLatin1Char(' ') +
                     QString::fromStdString(morvane::hexTextForm(v.value, 2 * v.bytes));
    }
    return parts.join(QStringLiteral(", "));
}

QPushButton* smallButton(const QString& text, const QString& accessible, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAccessibleName(accessible);
    // Inside a dialog Qt makes push buttons auto-default, and Enter could then press one of these;
    // this rules that out.
    b->setAutoDefault(false);
    return b;
}

QLabel* valueLabel(const QString& accessible, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setAccessibleName(accessible);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    l->setWordWrap(true);
    return l;
}

} // namespace

std::optional<ClassicChoice> classicChoiceFor(guess::Transform transform) {
    // A classic page is offered for a single step alone; for a pair, showOrder falls back to
    // applying the guess as a whole.
    if (transform.isPair()) {
        return std::nullopt;
    }
    switch (transform.first) {
    case guess::Step::Swap16:
        return ClassicChoice{ops::kSwap, kWordItem, {}, QStringLiteral("Swap, Word mode")};
    case guess::Step::Rev32:
        return ClassicChoice{ops::kSwap, kLongItem, {}, QStringLiteral("Swap, Long mode")};
    // XOR with FFFF flips all sixteen bits of a word: 12AB becomes ED54.
    case guess::Step::Xorff:
        return ClassicChoice{ops::kLogic, kXorItem, QStringLiteral("FFFF"),
                             QStringLiteral("Logic, XOR FFFF")};
    default:
        return std::nullopt;
    }
}

// Both codes are translated into a one-step transform and go through classicChoiceFor, so the
// header row and the order guess name a page in the same words.
std::optional<ClassicChoice> classicChoiceForJob(std::uint16_t code) {
    if (code == kSwapWordsJob) {
        return classicChoiceFor({guess::Step::Swap16, guess::Step::Id});
    }
    if (code == kSwapLongsJob) {
        return classicChoiceFor({guess::Step::Rev32, guess::Step::Id});
    }
    return std::nullopt;
}

// The lookup has a task apart from the inspection's, so that changing the DAT folders can cancel
// the one without disturbing the other.
FileInspector::FileInspector(QWidget* parent)
    : QFrame(parent), task_(new BackgroundTask(this)), identifyTask_(new BackgroundTask(this)) {
    setObjectName(QStringLiteral("fileInspector"));
    setAccessibleName(QStringLiteral("File inspector"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);

    auto* title = new QLabel(QStringLiteral("<b>File inspector</b>"), this);
    stateValue = valueLabel(QStringLiteral("Inspector state"), this);
    formatValue = valueLabel(QStringLiteral("Format"), this);
    sizeValue = valueLabel(QStringLiteral("Size"), this);
    crcValue = valueLabel(QStringLiteral("CRC-32"), this);
    shaValue = valueLabel(QStringLiteral("SHA-1"), this);
    headerValue = valueLabel(QStringLiteral("Header"), this);
    orderValue = valueLabel(QStringLiteral("Order"), this);
    evidenceValue = valueLabel(QStringLiteral("Order evidence"), this);
    // Its lines are escaped and joined as markup: a single line with no tag must not be shown
    // as the plain text of its escapes.
    evidenceValue->setTextFormat(Qt::RichText);
    identifyValue = valueLabel(QStringLiteral("Identify"), this);
    copyCrc = smallButton(QStringLiteral("Copy"), QStringLiteral("Copy CRC-32"), this);
    copySha = smallButton(QStringLiteral("Copy"), QStringLiteral("Copy SHA-1"), this);
    fixChecksum = smallButton(QStringLiteral("Fix checksum"), QStringLiteral("Fix checksum"), this);
    useOrder = smallButton(QStringLiteral("Use"), QStringLiteral("Use the guessed order"), this);
    allCandidates = smallButton(QStringLiteral("All candidates..."),
                                QStringLiteral("All candidates of the guess"), this);
    // The widest of the three size hints is used, so that no caption is cut when the width is
    // fixed.
    const int buttonWidth = std::max({copyCrc->sizeHint().width(), copySha->sizeHint().width(),
                                      fixChecksum->sizeHint().width()});
    for (QPushButton* b : {copyCrc, copySha, fixChecksum}) {
        b->setFixedWidth(buttonWidth);
    }
    // The hashes' full digits fit by their width; a monospace font keeps them aligned.
    QFont mono = font();
    // The style hint lets Qt choose another fixed-width font where no family is called
    // "monospace".
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    crcValue->setFont(mono);
    shaValue->setFont(mono);
    shaValue->setWordWrap(false);
    // The digest's two ends take the room there is, never more: a row wider than the inspector
    // would have the rows below laid out for a width they do not get, their wrapped text cut.
    shaValue->setSizePolicy(QSizePolicy::Ignored, shaValue->sizePolicy().verticalPolicy());

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    int row = 0;
    // No value spans two columns: a grid gives a spanning label the height of its text at the
    // width of one column only, which cut a wrapped verdict's last line. A value with a button
    // shares its cell with it instead, the buttons of one width so that they line up.
    const auto addRow = [&](const QString& name, QWidget* value, QPushButton* button) {
        auto* label = new QLabel(name, this);
        label->setBuddy(value);
        grid->addWidget(label, row, 0, Qt::AlignTop);
        if (button == nullptr) {
            grid->addWidget(value, row, 1);
        } else {
            auto* cell = new QHBoxLayout;
            cell->setSpacing(grid->horizontalSpacing());
            // The value takes the spare width, and the button stays level with the first line when
            // the value wraps.
            cell->addWidget(value, 1);
            cell->addWidget(button, 0, Qt::AlignTop);
            grid->addLayout(cell, row, 1);
        }
        ++row;
    };
    // The lambda advances the captured row counter, so the order of these calls is the order on
    // screen, and the rows placed by hand below carry on from it.
    addRow(QStringLiteral("Format"), formatValue, nullptr);
    addRow(QStringLiteral("Size"), sizeValue, nullptr);
    addRow(QStringLiteral("CRC-32"), crcValue, copyCrc);
    addRow(QStringLiteral("SHA-1"), shaValue, copySha);
    addRow(QStringLiteral("Header"), headerValue, fixChecksum);
    addRow(QStringLiteral("Order"), orderValue, nullptr);
    // Column 0 stays empty here, so the evidence reads as a continuation of the Order row.
    grid->addWidget(evidenceValue, row++, 1);
    // Placed without addRow because its name label must be kept: setDatFolders shows and hides it
    // together with the value.
    identifyLabel_ = new QLabel(QStringLiteral("Identify"), this);
    identifyLabel_->setBuddy(identifyValue);
    grid->addWidget(identifyLabel_, row, 0, Qt::AlignTop);
    grid->addWidget(identifyValue, row++, 1);
    identifyLabel_->hide();
    identifyValue->hide();
    grid->setColumnStretch(1, 1);

    auto* orderButtons = new QHBoxLayout;
    orderButtons->addWidget(useOrder, 1);
    orderButtons->addWidget(allCandidates, 1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(4);
    column->addWidget(title);
    column->addWidget(stateValue);
    column->addLayout(grid);
    column->addLayout(orderButtons);
    // Takes up the spare height, keeping the rows together at the top.
    column->addStretch(1);

    connect(copyCrc, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(crcValue->text()); });
    connect(copySha, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(shaValue->toolTip()); });
    connect(fixChecksum, &QPushButton::clicked, this, [this] { emit fixChecksumRequested(path_); });
    // showOrder sets at most one of the two outcomes: a choice emits useClassic with its page and
    // option, the flag asks for the guess to be applied to path_. With neither set, a click does
    // nothing.
    connect(useOrder, &QPushButton::clicked, this, [this] {
        if (orderChoice_) {
            emit useClassic(*orderChoice_);
        } else if (applyGuess_) {
            emit applyGuessRequested(path_);
        }
    });
    connect(allCandidates, &QPushButton::clicked, this, &FileInspector::showCandidates);
    // Has to come last, since clear() touches the labels and buttons created above.
    clear(QStringLiteral("Take a file: Browse, drop one here, or type its path."));
}

FileInspector::~FileInspector() = default;

// Speaks for the inspection alone: a DAT lookup may still be running when this returns false.
bool FileInspector::busy() const {
    return task_->busy();
}

// Drops the findings and both outcomes of the Use button together, so that no button acts on the
// file before. The path and the Identify row are left as they are, because inspect() sets them
// itself before calling this.
void FileInspector::clear(const QString& state) {
    inspection_.reset();
    orderChoice_.reset();
    applyGuess_ = false;
    stateValue->setText(state);
    for (QLabel* value :
         {formatValue, sizeValue, crcValue, shaValue, headerValue, orderValue, evidenceValue}) {
        value->clear();
    }
    shaValue->setToolTip(QString());
    headerValue->setToolTip(QString());
    evidenceValue->setToolTip(QString());
    evidenceValue->hide(); // shown with the lines it holds
    for (QPushButton* b : {copyCrc, copySha, fixChecksum, useOrder, allCandidates}) {
        b->setEnabled(false);
    }
    // showOrder changes the caption only when there is an answer, so without this a file with no
    // answer would keep the caption of the one before.
    useOrder->setText(QStringLiteral("Use"));
}

void FileInspector::setDatFolders(const QStringList& folders) {
    dats_ = folders;
    identifyLabel_->setVisible(!dats_.isEmpty());
    identifyValue->setVisible(!dats_.isEmpty());
    // The lookup under way was started with the old list. No new one is started here: the row
    // stays empty until the next inspect().
    identifyTask_->cancel();
    identifyValue->clear();
}

void FileInspector::inspect(const QString& path) {
    // Stored before any work starts, because showFindings and the button signals read path_ later
    // instead of being handed it.
    path_ = path;
    identifyTask_->cancel();
    if (!dats_.isEmpty()) {
        // Looked up beside the inspection, on a thread of its own.
        identifyValue->setText(QStringLiteral("looking it up ..."));
        std::vector<std::string> dats;
        for (const QString& folder : dats_) {
            dats.push_back(folder.toStdString());
        }
        // The worker captures its own copies of the path and the list and does not capture the
        // panel, so a later change to dats_ or path_ cannot reach it.
        identifyTask_->start<QString>(
            [file = path.toStdString(), dats](const std::atomic<bool>& cancelled) {
                // A record file is looked up by its image, as the other rows show it.
                const morvane::run::LoadedDats loaded = morvane::run::loadDats(dats, &cancelled);
                morvane::SourceFile source =
                    morvane::SourceFile::open(file, morvane::SourcePolicy::FilesOnly);
                morvane::run::ImageSource image(source, {});
                return identificationText(loaded.index,
                                          morvane::run::identifySource(image.file(), loaded.index));
            },
            [this](const QString& text) {
                identifyValue->setText(text);
                emit identified();
            },
            [this](const QString& text) {
                // A failed lookup puts its message in the same row and still emits identified(),
                // so whoever waits for the end is told either way.
                identifyValue->setText(text);
                emit identified();
            });
    }
    // The rows are emptied and the buttons disabled before the work starts, so the earlier file's
    // values never stand under the new name.
    clear(QStringLiteral("Inspecting %1 ...").arg(fileName(path)));
    const std::string file = path.toStdString();
    task_->start<Inspection>(
        [file](const std::atomic<bool>& cancelled) {
            return morvane::run::inspectFile(file, cancelled);
        },
        [this](const Inspection& inspection) {
            // The findings are stored before the signal goes out, so a slot connected to
            // inspected() can already read inspection().
            showFindings(inspection);
            emit inspected();
        },
        [this](const QString& text) {
            // On failure the message becomes the state line and inspection() stays empty; a
            // listener tells the two ends apart by that.
            clear(text);
            emit inspected();
        });
}

// Relies on clear() having run for this file: the steps below switch things on and set captions,
// but do not undo all that an earlier file left.
void FileInspector::showFindings(const Inspection& inspection) {
    inspection_ = inspection;
    stateValue->setText(fileName(path_));
    QString format = formatText(inspection);
    if (!inspection.ranges.empty()) {
        format += QStringLiteral(": ") + rangesText(inspection);
    }
    formatValue->setText(format);
    QString size = sizeText(inspection.imageBytes) + QLatin1Char(' ') + partText(inspection);
    // Record formats spell their bytes out as text, so the file is larger than the image it holds;
    // the file's own size is added where the two differ.
    if (inspection.imageBytes != inspection.fileBytes) {
        size += QStringLiteral(" (file: %1 bytes)").arg(hex(inspection.fileBytes));
    }
    sizeValue->setText(size);
    crcValue->setText(QString::fromStdString(inspection.crc32));
    // The full digest is what Copy copies and the tip shows; the field shows its two ends.
    const QString sha = QString::fromStdString(inspection.sha1);
    shaValue->setToolTip(sha);
    // Of the 40 digits of a SHA-1, the first 12 and the last 12 are shown.
    shaValue->setText(sha.left(kShownDigestEnds) + QStringLiteral("...") +
                      sha.right(kShownDigestEnds));
    copyCrc->setEnabled(true);
    copySha->setEnabled(true);
    showHeader(inspection.header);
    showOrder(inspection.guess);
}

// Either a check was made, and its stored values are shown alone or beside the computed ones, or a
// fault says why there is none. The fix button is enabled in a single case: a check that is not
// valid.
void FileInspector::showHeader(const HeaderFinding& header) {
    fixChecksum->setEnabled(false);
    if (header.check) {
        const ops::HeaderCheck& check = *header.check;
        QString system = systemText(check.system);
        if (!check.layout.empty()) {
            system += QLatin1Char(' ') + QString::fromStdString(check.layout);
        }
        if (check.valid()) {
            headerValue->setText(
                QStringLiteral("%1: %2, correct").arg(system, valuesText(check.storedValues())));
        } else {
            headerValue->setText(QStringLiteral("%1: stored %2, computed %3")
                                     .arg(system, valuesText(check.storedValues()),
                                          valuesText(check.expectedValues())));
            fixChecksum->setEnabled(true);
        }
        return;
    }
    if (header.fault == ops::HeaderError::Fault::NotRecognised) {
        headerValue->setText(QStringLiteral("none recognised"));
        return;
    }
    if (header.fault == ops::HeaderError::Fault::ByteSwapped) {
        QString text = QStringLiteral("bytes swapped");
        // The order of the bytes has to be put right before the checksum can be dealt with, so the
        // row names the page for it: code 0x100 gives "bytes swapped: use Swap, Word mode first".
        // A code without a classic page leaves the first two words.
        if (const auto choice = classicChoiceForJob(header.fixJob)) {
            text += QStringLiteral(": use %1 first").arg(choice->text);
        }
        headerValue->setText(text);
        headerValue->setToolTip(QString::fromStdString(header.text));
        return;
    }
    // The remaining faults are shown in their own words.
    headerValue->setText(QString::fromStdString(header.text));
}

void FileInspector::showOrder(const guess::Judgement& judgement) {
    // Depends on the ranking and not on the answer, so the candidates can be looked through even
    // when the guess declined to name one.
    allCandidates->setEnabled(!judgement.ranking.empty());
    if (!judgement.answered()) {
        orderValue->setText(QStringLiteral("no answer: ") +
                            QString::fromStdString(guess::reasonText(judgement)));
        return;
    }
    // Takes the first of the ranking as the winner, which requires an answered judgement to have
    // at least one candidate.
    const guess::Candidate& winner = judgement.ranking.front();
    // The margin is rounded to a whole number: 41.7 reads "leads by 42 nats".
    orderValue->setText(QStringLiteral("<b>%1</b> (leads by %2 nats)")
                            .arg(QString::fromStdString(guess::transformId(winner.transform)))
                            .arg(judgement.margin, 0, 'f', 0));
    // Each line of evidence on one line of the panel, cut with an ellipsis where it is longer
    // (whole in the tooltip and under All candidates): wrapped, a few quoted runs would take
    // more height than the panel has beside the pages.
    QStringList evidence;
    QStringList whole;
    // The Order row's width: the evidence row, hidden until now, has not been laid out.
    const int width = orderValue->contentsRect().width();
    for (std::size_t k = 0; k < winner.evidence.size() && k < kEvidenceLines; ++k) {
        const QString line = QString::fromStdString(winner.evidence[k]);
        whole << line;
        // Cut first and escaped afterwards: the width is then measured on the characters as seen,
        // and the cut cannot split an entity such as &lt;. Before the first layout the width may
        // be 0, and the line is taken whole.
        evidence << (width > 0
                         ? evidenceValue->fontMetrics().elidedText(line, Qt::ElideRight, width)
                         : line)
                        .toHtmlEscaped();
    }
    evidenceValue->setText(evidence.join(QStringLiteral("<br>")));
    evidenceValue->setToolTip(whole.join(QLatin1Char('\n')));
    evidenceValue->setVisible(!evidence.isEmpty());
    // A default transform changes nothing, so there is nothing to apply: the caption says so and
    // the button stays disabled, as clear() left it.
    if (winner.transform == guess::Transform{}) {
        useOrder->setText(QStringLiteral("Right as it is"));
        return;
    }
    orderChoice_ = classicChoiceFor(winner.transform);
    if (orderChoice_) {
        // For Swap16 the caption becomes "Use: Swap, Word mode".
        useOrder->setText(QStringLiteral("Use: ") + orderChoice_->text);
        useOrder->setEnabled(true);
    } else {
        // No classic page applies it: the Byte order page does, as guess --apply does.
        applyGuess_ = true;
        useOrder->setText(QStringLiteral("Apply: ") +
                          QString::fromStdString(guess::transformId(winner.transform)));
        useOrder->setEnabled(true);
    }
}

void FileInspector::showCandidates() {
    if (!inspection_) {
        return;
    }
    // The dialog lives on the stack and owns the widgets parented to it, so they go when exec()
    // has returned. Its text is complete before exec() starts an event loop, and so does not
    // depend on inspection_ staying set.
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("All candidates"));
    auto* text = new QPlainTextEdit(&dialog);
    text->setAccessibleName(QStringLiteral("Candidates of the guess"));
    text->setReadOnly(true);
    QString lines = QString::fromStdString(guess::reasonText(inspection_->guess)) + '\n';
    for (const guess::Candidate& c : inspection_->guess.ranking) {
        // A negative field width pads on the right and a positive one on the left: names are
        // filled up to 14 characters, scores to 7 with one decimal.
        lines += QStringLiteral("%1  %2 nats\n")
                     .arg(QString::fromStdString(guess::transformId(c.transform)), -14)
                     .arg(c.score, 7, 'f', 1);
        for (const std::string& e : c.evidence) {
            lines += QStringLiteral("    ") + QString::fromStdString(e) + '\n';
        }
    }
    text->setPlainText(lines);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // Close has the reject role, so the box reports it as rejected() and not as accepted().
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(text);
    layout->addWidget(buttons);
    // Sized from the font, about 70 average characters by 24 lines, so that it grows with larger
    // text.
    dialog.resize(dialog.fontMetrics().averageCharWidth() * 70, dialog.fontMetrics().height() * 24);
    dialog.exec();
}
