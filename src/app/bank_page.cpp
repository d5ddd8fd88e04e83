/*
 * Builds the form for joining images into one chip or cutting a chip into banks, and turns its
 * fields into a job. Edits pass through one handler that enables the fields of the chosen mode and
 * emits optionsChanged(). The table is the store for the images: addImages() and moveImage()
 * change its rows, while sources() and tableImages() read them back. Both job() and batchRuns()
 * end in jobFor(), which collects the texts, lets cli::bankJob() judge them and then checks the
 * result name.
 */
#include "app/bank_page.h"

#include "job/chip_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The images table's columns.
enum Column { kImage, kOffset, kMirror, kSwap, kColumns };
// Images the table shows at its smallest.
constexpr int kListedImages = 3;

// The flags leave out ItemIsEditable, so the cell can be ticked but not typed in. Setting a check
// state is what makes the box appear.
QTableWidgetItem* checkItem() {
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(Qt::Unchecked);
    return item;
}

} // namespace

BankPage::BankPage(QWidget* parent) : JobPage(parent) {
    setObjectName(QStringLiteral("bankPage"));
    combine = new QRadioButton(QStringLiteral("Images into one chip"), this);
    combine->setAccessibleName(combine->text());
    cut = new QRadioButton(QStringLiteral("Cut the chip into banks"), this);
    cut->setAccessibleName(cut->text());
    // Set before the signals are connected, so the handler does not run until the whole form
    // exists.
    combine->setChecked(true);
    images = new QTableWidget(0, kColumns, this);
    images->setHorizontalHeaderLabels({QStringLiteral("Image"), QStringLiteral("Bank at (hex)"),
                                       QStringLiteral("Mirror"), QStringLiteral("Swap")});
    images->horizontalHeader()->setSectionResizeMode(kImage, QHeaderView::Stretch);
    for (int c = kOffset; c < kColumns; ++c) {
        images->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }
    images->verticalHeader()->setVisible(false);
    images->setMinimumHeight(images->fontMetrics().height() * kListedImages);
    images->setAccessibleName(QStringLiteral("Images of the chip: bank offset, mirror, swap"));
    addImage = new QPushButton(QStringLiteral("Add..."), this);
    addImage->setAccessibleName(QStringLiteral("Add images"));
    removeImage = new QPushButton(QStringLiteral("Remove"), this);
    removeImage->setAccessibleName(QStringLiteral("Remove the image"));
    imageUp = new QPushButton(QStringLiteral("Up"), this);
    imageUp->setAccessibleName(QStringLiteral("Move the image up"));
    imageDown = new QPushButton(QStringLiteral("Down"), this);
    imageDown->setAccessibleName(QStringLiteral("Move the image down"));
    size = new QComboBox(this);
    // Editable, so a size in hex can be typed in place of a listed part.
    size->setEditable(true);
    for (const morvane::ChipPart& part : morvane::chipParts()) {
        // The length is passed along with the pointer, so the name needs no terminating zero.
        size->addItem(QString::fromUtf8(part.name.data(), static_cast<int>(part.name.size())));
    }
    size->setCurrentText(QStringLiteral("27C512"));
    size->setAccessibleName(QStringLiteral("Chip: part or size (hex)"));
    size->lineEdit()->setAccessibleName(size->accessibleName());
    fill = new QLineEdit(this);
    fill->setPlaceholderText(QStringLiteral("FF"));
    fill->setAccessibleName(QStringLiteral("Fill after an image (hex)"));
    activeLow = new QCheckBox(QStringLiteral("Active-low switches"), this);
    activeLow->setAccessibleName(activeLow->text());
    ways = new QLineEdit(this);
    ways->setPlaceholderText(QStringLiteral("one image"));
    ways->setAccessibleName(QStringLiteral("As chips of a bus: ways"));
    width = new QComboBox(this);
    for (const std::size_t bytes : morvane::kChipWidths) {
        // The item's data holds the bare number, so jobFor() passes on "2" where the list shows "2
        // bytes".
        width->addItem(QStringLiteral("%1 byte%2").arg(bytes).arg(bytes == 1 ? "" : "s"),
                       QString::number(bytes));
    }
    width->setAccessibleName(QStringLiteral("Width of each chip per bus word"));
    chunk = new QLineEdit(this);
    chunk->setPlaceholderText(QStringLiteral("512K, 1M, hex or part"));
    chunk->setAccessibleName(QStringLiteral("Programmer chunks"));
    banks = new QLineEdit(this);
    banks->setPlaceholderText(QStringLiteral("2"));
    banks->setAccessibleName(QStringLiteral("Banks to cut into"));
    // Within a dialog, push buttons are auto-default, and Enter in a field could otherwise press
    // one of these.
    for (QPushButton* button : {addImage, removeImage, imageUp, imageDown}) {
        button->setAutoDefault(false);
    }
    imageName = resultNameField(QStringLiteral("Name of the chip's image (its chips: NAME.EXT)"),
                                QStringLiteral("image name"), this);

    auto* modes = new QHBoxLayout;
    modes->addWidget(combine);
    modes->addWidget(cut);
    modes->addStretch();
    auto* buttons = new QGridLayout;
    buttons->setSpacing(2);
    buttons->addWidget(addImage, 0, 0);
    buttons->addWidget(removeImage, 0, 1);
    buttons->addWidget(imageUp, 1, 0);
    buttons->addWidget(imageDown, 1, 1);
    buttons->setRowStretch(2, 1);
    auto* table = new QHBoxLayout;
    table->addWidget(images, 1);
    table->addLayout(buttons);
    auto* grid = new QGridLayout;
    grid->setSpacing(3);
    // Places a label and its field in neighbouring columns. The buddy makes the label's mnemonic
    // move the focus to the field.
    const auto labelled = [&](int row, int column, const QString& text, QWidget* field) {
        auto* label = new QLabel(text, this);
        label->setBuddy(field);
        grid->addWidget(label, row, column);
        grid->addWidget(field, row, column + 1);
    };
    labelled(0, 0, QStringLiteral("C&hip"), size);
    labelled(0, 2, QStringLiteral("F&ill"), fill);
    labelled(0, 4, QStringLiteral("&Banks"), banks);
    labelled(1, 0, QStringLiteral("&Ways"), ways);
    labelled(1, 2, QStringLiteral("W&idth"), width);
    labelled(1, 4, QStringLiteral("Chun&k"), chunk);
    // Spans columns 1 to 3, which leaves 4 and 5 of this row for the name and its label.
    grid->addWidget(activeLow, 2, 1, 1, 3);
    labelled(2, 4, QStringLiteral("&Name"), imageName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(3);
    layout->addLayout(modes);
    layout->addLayout(table, 1);
    layout->addLayout(grid);

    // The chip size and the active-low box are in neither group, since jobFor() reads them in both
    // modes. Disabled fields keep their text, so switching modes back and forth loses nothing.
    const auto changed = [this] {
        const bool combining = combine->isChecked();
        for (QWidget* w :
             std::initializer_list<QWidget*>{images, addImage, removeImage, imageUp, imageDown,
                                             fill, ways, width, chunk, imageName}) {
            w->setEnabled(combining);
        }
        banks->setEnabled(!combining);
        emit optionsChanged();
    };
    // Sibling radio buttons exclude each other, so choosing cut also toggles combine and one
    // connection covers both.
    connect(combine, &QRadioButton::toggled, this, changed);
    connect(images, &QTableWidget::itemChanged, this, changed);
    connect(size, &QComboBox::currentTextChanged, this, changed);
    connect(width, &QComboBox::currentIndexChanged, this, changed);
    connect(activeLow, &QCheckBox::toggled, this, changed);
    for (QLineEdit* edit : {fill, ways, chunk, banks, imageName}) {
        connect(edit, &QLineEdit::textChanged, this, changed);
    }
    // A dismissed dialog gives an empty list, for which addImages() adds no row and emits nothing.
    connect(addImage, &QPushButton::clicked, this, [this] {
        addImages(QFileDialog::getOpenFileNames(window(), QStringLiteral("Add images")));
    });
    connect(imageUp, &QPushButton::clicked, this, [this] { moveImage(-1); });
    connect(imageDown, &QPushButton::clicked, this, [this] { moveImage(1); });
    // Removing a row does not raise itemChanged, so the handler is called by hand. With no current
    // cell, currentRow() is -1 and the click does nothing.
    connect(removeImage, &QPushButton::clicked, this, [this, changed] {
        if (images->currentRow() >= 0) {
            images->removeRow(images->currentRow());
            changed();
        }
    });
    // Brings the fields in line with the initial mode, which leaves the banks field disabled.
    changed();
}

// The table is silenced while rows are filled. Otherwise the first setItem() would announce a
// change while the row's other cells have no items yet, and a listener asking for job() would
// reach null pointers in tableImages(). One optionsChanged() follows for the whole batch.
void BankPage::addImages(const QStringList& paths) {
    const QSignalBlocker quiet(images);
    for (const QString& path : paths) {
        const int row = images->rowCount();
        images->insertRow(row);
        auto* name = new QTableWidgetItem(QFileInfo(path).fileName());
        // The cell shows just the file name; the full path is kept as data, which sources() and
        // tableImages() read.
        name->setData(Qt::UserRole, path);
        name->setToolTip(path);
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        images->setItem(row, kImage, name);
        // A plain item is editable, so the bank offset can be typed; it starts empty.
        images->setItem(row, kOffset, new QTableWidgetItem);
        images->setItem(row, kMirror, checkItem());
        images->setItem(row, kSwap, checkItem());
    }
    if (!paths.isEmpty()) {
        emit optionsChanged();
    }
}

// Swaps the current row with its neighbour, by being -1 for up and 1 for down. In a table of
// three, moving row 0 up gives -1 and moving row 2 down gives 3, and both return unchanged. The
// test on row itself is needed because with no selection -1 + 1 would give the valid row 0.
void BankPage::moveImage(int by) {
    const int row = images->currentRow();
    const int to = row + by;
    if (row < 0 || to < 0 || to >= images->rowCount()) {
        return;
    }
    const QSignalBlocker quiet(images);
    for (int c = 0; c < kColumns; ++c) {
        // Both items are taken out before either is put back, because setItem() deletes the item
        // it finds in a cell. Taking them hands ownership over for the swap.
        QTableWidgetItem* a = images->takeItem(row, c);
        QTableWidgetItem* b = images->takeItem(to, c);
        images->setItem(row, c, b);
        images->setItem(to, c, a);
    }
    // The selection follows the image, so repeated presses keep moving the same one.
    images->setCurrentCell(to, images->currentColumn());
    // The blocker silences the table, not the page, so this signal still goes out.
    emit optionsChanged();
}

// Cutting works on the file passed in; combining ignores it and lists the table's paths from top
// to bottom.
QStringList BankPage::sources(const QString& taken) const {
    if (cut->isChecked()) {
        return {taken};
    }
    QStringList paths;
    for (int row = 0; row < images->rowCount(); ++row) {
        paths << images->item(row, kImage)->data(Qt::UserRole).toString();
    }
    return paths;
}

// Empty when cutting, even if the disabled field still holds a name.
QString BankPage::outputName() const {
    return combine->isChecked() ? imageName->text().trimmed() : QString();
}

// Relies on every row having an item in all four columns, as addImages() sets them up. Offsets
// stay as text, and an empty one is passed on empty.
std::vector<morvane::cli::BankImageText> BankPage::tableImages() const {
    std::vector<morvane::cli::BankImageText> list;
    for (int row = 0; row < images->rowCount(); ++row) {
        morvane::cli::BankImageText image;
        image.path = images->item(row, kImage)->data(Qt::UserRole).toString().toStdString();
        image.offset = images->item(row, kOffset)->text().trimmed().toStdString();
        image.mirror = images->item(row, kMirror)->checkState() == Qt::Checked;
        image.swapWord = images->item(row, kSwap)->checkState() == Qt::Checked;
        list.push_back(std::move(image));
    }
    return list;
}

std::variant<morvane::JobSpec, QString> BankPage::job() const {
    return jobFor(cut->isChecked() ? std::vector<morvane::cli::BankImageText>{} : tableImages());
}

// When combining, all files go into a single run: a.bin and b.bin give one run with both as
// sources, filed under a.bin. The table's rows, with their offsets and ticks, play no part, but
// the other fields still apply. An empty file list ends in jobFor()'s message.
std::variant<BatchRuns, QString> BankPage::batchRuns(const QStringList& files,
                                                     const QString& good) const {
    if (cut->isChecked()) {
        return JobPage::batchRuns(files, good);
    }
    std::vector<morvane::cli::BankImageText> list;
    for (const QString& file : files) {
        morvane::cli::BankImageText image;
        image.path = file.toStdString();
        list.push_back(std::move(image));
    }
    const auto built = jobFor(std::move(list));
    if (const auto* wrong = std::get_if<QString>(&built)) {
        return *wrong;
    }
    return BatchRuns{std::get<morvane::JobSpec>(built), {{files, files.value(0)}}};
}

// Returns either the job or a message to show. The list is used only when combining.
std::variant<morvane::JobSpec, QString>
BankPage::jobFor(std::vector<morvane::cli::BankImageText> list) const {
    namespace cli = morvane::cli;
    cli::BankTexts texts;
    texts.size = size->currentText().trimmed().toStdString();
    texts.activeLow = activeLow->isChecked();
    if (cut->isChecked()) {
        // The combining fields are not copied here, as they may still hold text from the other
        // mode.
        texts.split = true;
        texts.banks = banks->text().trimmed().toStdString();
        // The chip's image is the file taken (sources()), as it is.
        list.assign(1, {});
    } else {
        texts.fill = fill->text().trimmed().toStdString();
        texts.ways = ways->text().trimmed().toStdString();
        // The width box has a selection even when no ways are given, so its value is sent only
        // along with ways.
        if (!texts.ways.empty()) {
            texts.width = width->currentData().toString().toStdString();
        }
        texts.chunk = chunk->text().trimmed().toStdString();
        if (list.empty()) {
            return QStringLiteral("Add the images, in bank order.");
        }
    }
    // Faults in the fields are reported ahead of a fault in the name, so one message appears at a
    // time.
    const auto built = cli::bankJob(texts, list);
    if (const auto* wrong = std::get_if<std::string>(&built)) {
        return QString::fromStdString(*wrong);
    }
    // When cutting, the name is empty and the last argument is false.
    if (const auto fault =
            resultNameFault(outputName(), QStringLiteral("the chip's image"), !cut->isChecked())) {
        return *fault;
    }
    return std::get<morvane::JobSpec>(built);
}

JobPage* createBankPage(QWidget* parent) {
    return new BankPage(parent);
}
