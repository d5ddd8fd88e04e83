#include "app/lines_page.h"

#include "cli/commands/lines_terms.h"
#include "job/line_map.h"

#include <QCheckBox>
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

namespace cli = morvane::cli;

// Wiring rows the table shows at its smallest.
constexpr int kListedWires = 3;

// A permutation in the list form the page takes ("7,6,5,4,3,2,0,1"); "straight" for none.
QString listText(const std::vector<unsigned>& from) {
    if (from.empty()) {
        return QStringLiteral("straight");
    }
    QStringList lines;
    for (const unsigned line : morvane::listOrder(from)) {
        lines << QString::number(line);
    }
    return lines.join(QLatin1Char(','));
}

} // namespace

LinesPage::LinesPage(QWidget* parent) : JobPage(parent) {
    setObjectName(QStringLiteral("linesPage"));
    lists = new QRadioButton(QStringLiteral("Line lists"), this);
    lists->setAccessibleName(QStringLiteral("Line lists"));
    wiring = new QRadioButton(QStringLiteral("Wiring table"), this);
    wiring->setAccessibleName(QStringLiteral("Wiring table"));
    lists->setChecked(true);
    dataBits = new QLineEdit(this);
    dataBits->setPlaceholderText(QStringLiteral("7,6,5,4,3,2,0,1 (top line first)"));
    dataBits->setAccessibleName(QStringLiteral("Data lines, top line first"));
    addressBits = new QLineEdit(this);
    addressBits->setPlaceholderText(QStringLiteral("16,15,14,...,0,1"));
    addressBits->setAccessibleName(QStringLiteral("Address lines, top line first"));
    wires = new QTableWidget(0, 2, this);
    wires->setHorizontalHeaderLabels({QStringLiteral("Board line"), QStringLiteral("Chip pin")});
    wires->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    wires->verticalHeader()->setVisible(false);
    wires->setMinimumHeight(wires->fontMetrics().height() * kListedWires);
    wires->setAccessibleName(QStringLiteral("Wiring: board line and the chip pin it reaches"));
    addWire = new QPushButton(QStringLiteral("Add"), this);
    addWire->setAccessibleName(QStringLiteral("Add a wire"));
    removeWire = new QPushButton(QStringLiteral("Remove"), this);
    removeWire->setAccessibleName(QStringLiteral("Remove the wire"));
    words = new QCheckBox(QStringLiteral("16 data lines"), this);
    words->setAccessibleName(QStringLiteral("16 data lines"));
    xorKey = new QLineEdit(this);
    xorKey->setPlaceholderText(QStringLiteral("XOR (hex)"));
    xorKey->setMaxLength(cli::kWordKeyDigits + 2);
    xorKey->setAccessibleName(QStringLiteral("XOR key (hex)"));
    toChip = new QCheckBox(QStringLiteral("To the chip"), this);
    toChip->setAccessibleName(QStringLiteral("To the chip: make the bytes to burn"));
    verify = new QCheckBox(QStringLiteral("Verify"), this);
    verify->setAccessibleName(QStringLiteral("Verify: the inverse gives the source back"));
    inverseValue = new QLabel(this);
    inverseValue->setAccessibleName(QStringLiteral("Inverse"));
    inverseValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inverseValue->setWordWrap(true);
    for (QPushButton* button : {addWire, removeWire}) {
        button->setAutoDefault(false);
    }

    auto* forms = new QHBoxLayout;
    forms->addWidget(lists);
    forms->addWidget(wiring);
    forms->addStretch();
    forms->addWidget(words);
    forms->addWidget(toChip);
    forms->addWidget(verify);
    auto* grid = new QGridLayout;
    const auto labelled = [&](int row, const QString& text, QWidget* field) {
        auto* label = new QLabel(text, this);
        label->setBuddy(field);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
    };
    labelled(0, QStringLiteral("&Data lines"), dataBits);
    labelled(1, QStringLiteral("&Address lines"), addressBits);
    auto* wireButtons = new QVBoxLayout;
    wireButtons->addWidget(addWire);
    wireButtons->addWidget(removeWire);
    wireButtons->addStretch();
    auto* table = new QHBoxLayout;
    table->addWidget(wires, 1);
    table->addLayout(wireButtons);
    auto* wiresLabel = new QLabel(QStringLiteral("&Wiring"), this);
    wiresLabel->setBuddy(wires);
    grid->addWidget(wiresLabel, 2, 0, Qt::AlignTop);
    grid->addLayout(table, 2, 1);
    labelled(3, QStringLiteral("&XOR key"), xorKey);
    auto* inverseLabel = new QLabel(QStringLiteral("Inverse"), this);
    grid->addWidget(inverseLabel, 4, 0, Qt::AlignTop);
    grid->addWidget(inverseValue, 4, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(3);
    layout->addLayout(forms);
    layout->addLayout(grid, 1);

    const auto changed = [this] {
        dataBits->setEnabled(lists->isChecked());
        addressBits->setEnabled(lists->isChecked());
        for (QWidget* w : std::initializer_list<QWidget*>{wires, addWire, removeWire}) {
            w->setEnabled(wiring->isChecked());
        }
        showInverse();
        emit optionsChanged();
    };
    connect(lists, &QRadioButton::toggled, this, changed);
    for (QLineEdit* edit : {dataBits, addressBits, xorKey}) {
        connect(edit, &QLineEdit::textChanged, this, changed);
    }
    for (QCheckBox* box : {words, toChip, verify}) {
        connect(box, &QCheckBox::toggled, this, changed);
    }
    connect(wires, &QTableWidget::cellChanged, this, changed);
    connect(addWire, &QPushButton::clicked, this, [this] {
        wires->insertRow(wires->rowCount());
        wires->setCurrentCell(wires->rowCount() - 1, 0);
    });
    connect(removeWire, &QPushButton::clicked, this, [this, changed] {
        if (wires->currentRow() >= 0) {
            wires->removeRow(wires->currentRow());
            changed();
        }
    });
    changed();
}

std::variant<morvane::JobSpec, QString> LinesPage::job() const {
    cli::LinesTexts texts;
    if (lists->isChecked()) {
        texts.dataBits = dataBits->text().trimmed().toStdString();
        texts.addressBits = addressBits->text().trimmed().toStdString();
    } else {
        QStringList pairs;
        for (int row = 0; row < wires->rowCount(); ++row) {
            const QTableWidgetItem* board = wires->item(row, 0);
            const QTableWidgetItem* chip = wires->item(row, 1);
            const QString b = board ? board->text().trimmed() : QString();
            const QString c = chip ? chip->text().trimmed() : QString();
            if (!b.isEmpty() || !c.isEmpty()) {
                pairs << b + QLatin1Char('=') + c;
            }
        }
        if (!pairs.isEmpty()) {
            texts.wirings.push_back(pairs.join(QLatin1Char(',')).toStdString());
        }
    }
    texts.xorKey = xorKey->text().trimmed().toStdString();
    texts.toChip = toChip->isChecked();
    texts.words = words->isChecked();
    texts.verify = verify->isChecked();
    const auto built = cli::linesJob(texts);
    if (const auto* wrong = std::get_if<std::string>(&built)) {
        return QString::fromStdString(*wrong);
    }
    return std::get<morvane::JobSpec>(built);
}

void LinesPage::showInverse() {
    const auto asked = job();
    const auto* built = std::get_if<morvane::JobSpec>(&asked);
    const auto* lines = built ? std::get_if<morvane::LinesJob>(built) : nullptr;
    if (lines == nullptr) {
        inverseValue->setText(QStringLiteral("-"));
        return;
    }
    const morvane::LineMap back = morvane::inverse(lines->map);
    inverseValue->setText(
        QStringLiteral("data %1; address %2").arg(listText(back.data), listText(back.address)));
}

JobPage* createLinesPage(QWidget* parent) {
    return new LinesPage(parent);
}
