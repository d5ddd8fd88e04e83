/*
 * Turns a form with three exclusive operations into a job specification, or into a sentence saying
 * why there is none. Edits pass through one handler in the constructor, which enables the fields
 * the chosen operation uses and emits optionsChanged; adding, moving and removing chips emit that
 * signal directly. Both job() and the interleaving case of batchRuns() end in jobFor(), which
 * hands the fields on as text and leaves reading the numbers to the builders in morvane::cli.
 * sources() and outputName() also answer by the checked operation, so their results belong with a
 * job taken in the same state of the form.
 */
#include "app/chips_page.h"

#include "app/path_list.h"
#include "cli/commands/chips_terms.h"
#include "job/chip_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <array>

namespace {

// The ways offered; any other count from 2 to 256 can be typed.
constexpr std::array kWays{"2", "4", "8", "16"};
// Chips the list shows at its smallest.
constexpr int kListedChips = 3;

// A string_view need not end in a zero byte, so its length is passed along with the pointer.
QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// Brings a builder's answer into the page's own type: a std::string is the refusal and becomes a
// QString, otherwise the JobSpec is copied out. As a template it takes whatever variant a builder
// returns, provided it holds these two alternatives.
template <typename Job> std::variant<morvane::JobSpec, QString> asked(const Job& built) {
    if (const auto* wrong = std::get_if<std::string>(&built)) {
        return QString::fromStdString(*wrong);
    }
    return std::get<morvane::JobSpec>(built);
}

} // namespace

ChipsPage::ChipsPage(QWidget* parent) : JobPage(parent) {
    setObjectName(QStringLiteral("chipsPage"));
    // The three buttons share one parent, which makes Qt treat them as exclusive: checking one
    // unchecks the other two.
    split = new QRadioButton(QStringLiteral("Split into chips"), this);
    interleave = new QRadioButton(QStringLiteral("Interleave chips"), this);
    fit = new QRadioButton(QStringLiteral("Fit to a chip"), this);
    for (QRadioButton* button : {split, interleave, fit}) {
        button->setAccessibleName(button->text());
    }
    split->setChecked(true);

    ways = new QComboBox(this);
    // Has to come before lineEdit() is used below, which is null until the box is editable.
    ways->setEditable(true);
    for (const char* count : kWays) {
        ways->addItem(QString::fromLatin1(count));
    }
    ways->setAccessibleName(QStringLiteral("Ways: chips of the bus"));
    ways->lineEdit()->setAccessibleName(ways->accessibleName());
    width = new QComboBox(this);
    // The shown text and the value are kept apart: a width of 1 reads "1 byte" and carries "1" as
    // its data. jobFor() takes the data, so the wording can change without touching the job.
    for (const std::size_t bytes : morvane::kChipWidths) {
        width->addItem(QStringLiteral("%1 byte%2").arg(bytes).arg(bytes == 1 ? "" : "s"),
                       QString::number(bytes));
    }
    width->setAccessibleName(QStringLiteral("Width: bytes of each chip per bus word"));
    part = new QComboBox(this);
    part->setEditable(true);
    for (const morvane::ChipPart& chip : morvane::chipParts()) {
        part->addItem(fromUtf8(chip.name));
    }
    part->setAccessibleName(QStringLiteral("Part or size (hex) to fit"));
    part->lineEdit()->setAccessibleName(part->accessibleName());
    part->setToolTip(QStringLiteral("A part number, or a size in hex bytes"));
    fill = new QLineEdit(this);
    fill->setPlaceholderText(QStringLiteral("FF"));
    fill->setMaxLength(morvane::cli::kFillDigits + 2);
    fill->setAccessibleName(QStringLiteral("Fill byte (hex)"));
    mirror = new QCheckBox(QStringLiteral("Mirror"), this);
    mirror->setAccessibleName(QStringLiteral("Mirror: repeat the image"));
    crop = new QCheckBox(QStringLiteral("Crop"), this);
    crop->setAccessibleName(QStringLiteral("Crop a larger image"));

    chips = new QListWidget(this);
    chips->setAccessibleName(QStringLiteral("Chips to interleave, in bus order"));
    // Measured in text lines: with a font 16 pixels high the minimum is 16 * 3 = 48 pixels.
    chips->setMinimumHeight(chips->fontMetrics().height() * kListedChips);
    addChip = new QPushButton(QStringLiteral("Add..."), this);
    addChip->setAccessibleName(QStringLiteral("Add chips"));
    chipUp = new QPushButton(QStringLiteral("Up"), this);
    chipUp->setAccessibleName(QStringLiteral("Move the chip up"));
    chipDown = new QPushButton(QStringLiteral("Down"), this);
    chipDown->setAccessibleName(QStringLiteral("Move the chip down"));
    removeChip = new QPushButton(QStringLiteral("Remove"), this);
    removeChip->setAccessibleName(QStringLiteral("Remove the chip"));
    // Within a dialog, Enter typed in a field could otherwise press one of these buttons.
    for (QPushButton* button : {addChip, chipUp, chipDown, removeChip}) {
        button->setAutoDefault(false);
    }
    imageName = resultNameField(QStringLiteral("Name of the interleaved image"),
                                QStringLiteral("image name"), this);

    auto* operations = new QHBoxLayout;
    operations->addWidget(split);
    operations->addWidget(interleave);
    operations->addWidget(fit);
    operations->addStretch();
    // The buddy is what lets the letter after & in a label move the focus to its field.
    const auto label = [this](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    auto* grid = new QGridLayout;
    grid->addWidget(label(QStringLiteral("&Ways"), ways), 0, 0);
    grid->addWidget(label(QStringLiteral("W&idth"), width), 0, 1);
    grid->addWidget(label(QStringLiteral("&Part (fit)"), part), 0, 2);
    grid->addWidget(label(QStringLiteral("F&ill"), fill), 0, 3);
    grid->addWidget(ways, 1, 0);
    grid->addWidget(width, 1, 1);
    grid->addWidget(part, 1, 2);
    grid->addWidget(fill, 1, 3);
    auto* named = new QHBoxLayout;
    named->addWidget(label(QStringLiteral("&Name"), imageName));
    named->addWidget(imageName, 1);
    grid->addLayout(named, 2, 0, 1, 2);
    auto* checks = new QHBoxLayout;
    checks->addWidget(mirror);
    checks->addWidget(crop);
    checks->addStretch();
    grid->addLayout(checks, 2, 2, 1, 2);
    auto* buttons = new QGridLayout;
    buttons->setSpacing(2);
    buttons->addWidget(addChip, 0, 0);
    buttons->addWidget(removeChip, 0, 1);
    buttons->addWidget(chipUp, 1, 0);
    buttons->addWidget(chipDown, 1, 1);
    buttons->setRowStretch(2, 1);
    auto* list = new QHBoxLayout;
    list->addWidget(chips, 1);
    list->addLayout(buttons);
    auto* hint = new QLabel(QStringLiteral("Even = byte 0 of each word (D15-D8 on a 68000). "
                                           "All chips are published together, or none."),
                            this);
    hint->setEnabled(false);
    hint->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(3);
    layout->addLayout(operations);
    layout->addLayout(grid);
    layout->addWidget(label(QStringLiteral("&Chips (interleave, in bus order)"), chips));
    layout->addLayout(list, 1);
    layout->addWidget(hint);

    // Split uses ways and width, interleave uses width, the list and the name, and fit uses the
    // remaining fields. Disabled fields keep their values, so returning to an operation finds them
    // as they were left.
    const auto changed = [this] {
        ways->setEnabled(split->isChecked());
        width->setEnabled(!fit->isChecked());
        for (QWidget* w : std::initializer_list<QWidget*>{part, fill, mirror, crop}) {
            w->setEnabled(fit->isChecked());
        }
        // Has to follow the loop above, which enables the fill byte for any fit; this line takes
        // it away again while Mirror is checked.
        fill->setEnabled(fit->isChecked() && !mirror->isChecked());
        for (QWidget* w : std::initializer_list<QWidget*>{chips, addChip, chipUp, chipDown,
                                                          removeChip, imageName}) {
            w->setEnabled(interleave->isChecked());
        }
        emit optionsChanged();
    };
    for (QRadioButton* button : {split, interleave, fit}) {
        // A switch of operation makes two buttons emit toggled, one going off and one going on.
        // Reacting to the second alone gives one optionsChanged per switch.
        connect(button, &QRadioButton::toggled, this, [changed](bool on) {
            if (on) {
                changed();
            }
        });
    }
    connect(ways, &QComboBox::currentTextChanged, this, changed);
    connect(width, &QComboBox::currentIndexChanged, this, changed);
    connect(part, &QComboBox::currentTextChanged, this, changed);
    connect(fill, &QLineEdit::textChanged, this, changed);
    connect(mirror, &QCheckBox::toggled, this, changed);
    connect(crop, &QCheckBox::toggled, this, changed);
    connect(imageName, &QLineEdit::textChanged, this, changed);
    connect(addChip, &QPushButton::clicked, this, [this] {
        // A cancelled dialog returns an empty list, for which addChips() emits nothing.
        addChips(QFileDialog::getOpenFileNames(window(), QStringLiteral("Add chips")));
    });
    connect(chipUp, &QPushButton::clicked, this, [this] { moveChip(-1); });
    connect(chipDown, &QPushButton::clicked, this, [this] { moveChip(1); });
    connect(removeChip, &QPushButton::clicked, this, [this] {
        // Deleting an item also takes it out of its list. With no current item the pointer is null
        // and the delete does nothing, though the signal is still sent.
        delete chips->currentItem();
        emit optionsChanged();
    });
    part->setCurrentText(QStringLiteral("27C256"));
    // Sets the first enabled states even if the default part was already the current text, in
    // which case the line above emits no signal.
    changed();
}

// Signals once for the whole selection rather than once per file.
void ChipsPage::addChips(const QStringList& paths) {
    addPaths(chips, paths);
    if (!paths.isEmpty()) {
        emit optionsChanged();
    }
}

// Moves the current chip by -1 (up) or 1 (down) and does nothing at the ends: with three chips,
// row 2 moved down gives 3, which equals the count. Without a current chip the row is -1, which is
// refused too.
void ChipsPage::moveChip(int by) {
    const int row = chips->currentRow();
    const int to = row + by;
    if (row < 0 || to < 0 || to >= chips->count()) {
        return;
    }
    // takeItem() hands the item over to the caller, and insertItem() gives it back to the list;
    // leaving between the two would lose the chip.
    QListWidgetItem* item = chips->takeItem(row);
    chips->insertItem(to, item);
    // Keeps the moved chip current, so that pressing the button again moves the same one further.
    chips->setCurrentRow(to);
    emit optionsChanged();
}

// Interleave reads the listed chips in their order and ignores the file taken; split and fit read
// that file alone.
QStringList ChipsPage::sources(const QString& taken) const {
    if (!interleave->isChecked()) {
        return {taken};
    }
    return listedPaths(chips);
}

// jobFor() checks this same trimmed text, so the name that passes the check is the name returned
// here.
QString ChipsPage::outputName() const {
    return interleave->isChecked() ? imageName->text().trimmed() : QString();
}

std::variant<morvane::JobSpec, QString> ChipsPage::job() const {
    return jobFor(static_cast<std::size_t>(chips->count()));
}

// Interleave makes one run out of the whole batch: files A, B and C give a single run with three
// sources, listed under A. Its chip count comes from the batch, so the page's own list has no part
// in it, nor does the good image.
std::variant<BatchRuns, QString> ChipsPage::batchRuns(const QStringList& files,
                                                      const QString& good) const {
    if (!interleave->isChecked()) {
        return JobPage::batchRuns(files, good);
    }
    const auto built = jobFor(static_cast<std::size_t>(files.size()));
    if (const auto* wrong = std::get_if<QString>(&built)) {
        return *wrong;
    }
    return BatchRuns{std::get<morvane::JobSpec>(built), {{files, files.value(0)}}};
}

// The count matters to interleave alone, which is why job() can pass the length of the list
// whatever the operation.
std::variant<morvane::JobSpec, QString> ChipsPage::jobFor(std::size_t chipCount) const {
    namespace cli = morvane::cli;
    const std::string widthText = width->currentData().toString().toStdString();
    if (split->isChecked()) {
        return asked(cli::splitJob(
            {.ways = ways->currentText().trimmed().toStdString(), .width = widthText}));
    }
    if (interleave->isChecked()) {
        // Checked before the name, so that with both missing the user is asked for the chips
        // first.
        if (chipCount < morvane::kMinWays) {
            return QStringLiteral("Add the chips to interleave (at least two), in bus order.");
        }
        if (const auto fault =
                resultNameFault(outputName(), QStringLiteral("the interleaved image"), true)) {
            return *fault;
        }
        return asked(cli::interleaveJob({.width = widthText}));
    }
    // Fit is what remains when neither other button is checked. An empty fill field goes on as
    // empty text, since the placeholder is not part of the field's value.
    return asked(cli::fitJob({.size = part->currentText().trimmed().toStdString(),
                              .fill = fill->text().trimmed().toStdString(),
                              .mirror = mirror->isChecked(),
                              .crop = crop->isChecked()}));
}

JobPage* createChipsPage(QWidget* parent) {
    return new ChipsPage(parent);
}
