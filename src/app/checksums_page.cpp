/*
 * Offers three jobs on one form, chosen by radio buttons: the sums of an image, a checksum stamped
 * into it, or its header checksum fixed. One lambda in the constructor enables just the fields the
 * chosen job uses and announces each change. job() reads those fields and hands them to the
 * command line's own builders, which give a job or the words of what is wrong. After a run,
 * reportText() tells from the type of the report's details which of the jobs it was and words the
 * finding.
 */
#include "app/checksums_page.h"

#include "cli/commands/checksums_terms.h"
#include "ops/checksums/catalogue.h"
#include "ops/checksums/headers/header_checksums.h"
#include "run/checksum_run.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include <algorithm>

namespace {

namespace ops = morvane::ops;

// The system entry that lets the content decide.
const QString kFromContent = QStringLiteral("from the content");
// Algorithms the list shows at its smallest.
constexpr int kListedLines = 4;

} // namespace

ChecksumsPage::ChecksumsPage(QWidget* parent) : JobPage(parent) {
    setObjectName(QStringLiteral("checksumsPage"));
    sums = new QRadioButton(QStringLiteral("Sums of the image"), this);
    sums->setAccessibleName(QStringLiteral("Sums of the image"));
    stamp = new QRadioButton(QStringLiteral("Stamp a checksum"), this);
    stamp->setAccessibleName(QStringLiteral("Stamp a checksum"));
    fix = new QRadioButton(QStringLiteral("Fix the header checksum"), this);
    fix->setAccessibleName(QStringLiteral("Fix the header checksum"));
    sums->setChecked(true);

    algorithms = new QListWidget(this);
    algorithms->setMinimumHeight(algorithms->fontMetrics().height() * kListedLines);
    algorithms->setAccessibleName(QStringLiteral("Algorithms"));
    const std::vector<const ops::ChecksumAlgorithm*> defaults = ops::defaultChecksums();
    for (const ops::ChecksumAlgorithm& a : ops::checksumAlgorithms()) {
        // Giving the list as parent adds the item to it and hands it over. The name is passed with
        // its length because a string view need not end in a zero byte.
        auto* item = new QListWidgetItem(
            QString::fromUtf8(a.name.data(), static_cast<int>(a.name.size())), algorithms);
        // Compares addresses, not names: the defaults point into the catalogue itself, so the loop
        // must go over it by reference. A copy of the entry would match none of them and leave
        // every box unticked.
        const bool isDefault = std::find(defaults.begin(), defaults.end(), &a) != defaults.end();
        item->setCheckState(isDefault ? Qt::Checked : Qt::Unchecked);
    }
    stampAlgorithm = new QComboBox(this);
    stampAlgorithm->setAccessibleName(QStringLiteral("Algorithm to stamp"));
    for (const ops::ChecksumAlgorithm& a : ops::checksumAlgorithms()) {
        stampAlgorithm->addItem(QString::fromUtf8(a.name.data(), static_cast<int>(a.name.size())));
    }
    stampAt = new QLineEdit(this);
    stampAt->setAccessibleName(QStringLiteral("Offset of the field (hex)"));
    stampAt->setPlaceholderText(QStringLiteral("offset (hex)"));
    append = new QCheckBox(QStringLiteral("Append"), this);
    append->setAccessibleName(QStringLiteral("Append the field after the image"));
    append->setChecked(true);
    littleEndian = new QCheckBox(QStringLiteral("Little-endian"), this);
    littleEndian->setAccessibleName(QStringLiteral("Little-endian field"));
    balance = new QCheckBox(QStringLiteral("Balance to"), this);
    balance->setAccessibleName(QStringLiteral("Balance the sum to a target"));
    target = new QLineEdit(this);
    target->setAccessibleName(QStringLiteral("Target of the balance (hex)"));
    target->setPlaceholderText(QStringLiteral("target (hex)"));
    target->setMaxLength(morvane::cli::kTargetDigits + 2);
    system = new QComboBox(this);
    system->setAccessibleName(QStringLiteral("System"));
    // The entry carries an empty string as its data, and job() sends the data, not the caption.
    // The caption can thus be reworded without changing what is asked for. It has to stay first,
    // as chooseFix() selects index 0.
    system->addItem(kFromContent, QString());
    for (const std::string& name : ops::headerTargetNames()) {
        system->addItem(QString::fromStdString(name), QString::fromStdString(name));
    }

    auto* algorithmsLabel = new QLabel(QStringLiteral("&Algorithms"), this);
    algorithmsLabel->setBuddy(algorithms);
    auto* systemLabel = new QLabel(QStringLiteral("S&ystem"), this);
    systemLabel->setBuddy(system);
    auto* stampLabel = new QLabel(QStringLiteral("Al&gorithm, field"), this);
    stampLabel->setBuddy(stampAlgorithm);
    auto* stampBox = new QGridLayout;
    stampBox->setSpacing(2);
    stampBox->addWidget(stampAlgorithm, 0, 0, 1, 2);
    stampBox->addWidget(append, 1, 0);
    stampBox->addWidget(stampAt, 1, 1);
    stampBox->addWidget(littleEndian, 2, 0, 1, 2);
    stampBox->addWidget(balance, 3, 0);
    stampBox->addWidget(target, 3, 1);
    stampBox->setRowStretch(4, 1);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->addWidget(sums, 0, 0);
    grid->addWidget(stamp, 0, 1);
    grid->addWidget(fix, 0, 2);
    grid->addWidget(algorithmsLabel, 1, 0);
    grid->addWidget(stampLabel, 1, 1);
    grid->addWidget(systemLabel, 1, 2);
    grid->addWidget(algorithms, 2, 0);
    grid->addLayout(stampBox, 2, 1);
    grid->addWidget(system, 2, 2, Qt::AlignTop);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    // Works out the whole enabled state anew on each change, so it does not matter which widget
    // changed or in what order. The offset needs Stamp chosen and Append off, the target needs
    // Stamp and Balance both on. With Append ticked at the start, choosing Stamp leaves the offset
    // disabled until it is unticked.
    const auto changed = [this] {
        algorithms->setEnabled(sums->isChecked());
        for (QWidget* w :
             std::initializer_list<QWidget*>{stampAlgorithm, append, littleEndian, balance}) {
            w->setEnabled(stamp->isChecked());
        }
        stampAt->setEnabled(stamp->isChecked() && !append->isChecked());
        target->setEnabled(stamp->isChecked() && balance->isChecked());
        system->setEnabled(fix->isChecked());
        emit optionsChanged();
    };
    // The third radio button needs no connection: buttons under one parent exclude each other, so
    // choosing or leaving it toggles one of these two. Going from sums to stamp toggles both, so
    // optionsChanged may come twice for one click and its slots must bear that.
    connect(sums, &QRadioButton::toggled, this, changed);
    connect(stamp, &QRadioButton::toggled, this, changed);
    connect(stampAlgorithm, &QComboBox::currentIndexChanged, this, changed);
    connect(stampAt, &QLineEdit::textChanged, this, changed);
    connect(append, &QCheckBox::toggled, this, changed);
    connect(littleEndian, &QCheckBox::toggled, this, changed);
    connect(balance, &QCheckBox::toggled, this, changed);
    connect(target, &QLineEdit::textChanged, this, changed);
    connect(algorithms, &QListWidget::itemChanged, this, changed);
    connect(system, &QComboBox::currentIndexChanged, this, changed);
    // The ticks and defaults above were set before the connections, so none of them ran this;
    // without the call, all fields would start enabled.
    changed();
}

// Sets the radio button and the system together, so an earlier choice of system does not linger.
// Both go through the connected signals, which update the form if something did change.
void ChecksumsPage::chooseFix() {
    fix->setChecked(true);
    system->setCurrentIndex(0);
}

// Returns either the job or a sentence for the user, so callers must test which one they hold.
std::variant<morvane::JobSpec, QString> ChecksumsPage::job() const {
    namespace cli = morvane::cli;
    std::variant<morvane::JobSpec, std::string> built;
    if (fix->isChecked()) {
        built = cli::fixsumJob({.system = system->currentData().toString().toStdString()});
    } else if (stamp->isChecked()) {
        // A disabled field keeps its old text. The offset is therefore sent as empty while Append
        // is ticked, and the target as empty while Balance is not, so that leftovers do not reach
        // the builder.
        built = cli::stampJob(
            {.algo = stampAlgorithm->currentText().toStdString(),
             .at = append->isChecked() ? std::string() : stampAt->text().trimmed().toStdString(),
             .append = append->isChecked(),
             .littleEndian = littleEndian->isChecked(),
             .balance = balance->isChecked(),
             .target =
                 balance->isChecked() ? target->text().trimmed().toStdString() : std::string()});
    } else {
        std::string names;
        for (int k = 0; k < algorithms->count(); ++k) {
            if (algorithms->item(k)->checkState() == Qt::Checked) {
                // A comma goes before each name but the first, so two ticked rows give
                // "first,second" in the order of the list, whatever order they were ticked in.
                if (!names.empty()) {
                    names += ',';
                }
                names += algorithms->item(k)->text().toStdString();
            }
        }
        // Asked here so that an empty choice gets words that fit the form, and the builder is not
        // called with no names.
        if (names.empty()) {
            return QStringLiteral("Tick at least one algorithm.");
        }
        built = cli::sumJob({.algo = names});
    }
    if (const auto* wrong = std::get_if<std::string>(&built)) {
        return QString::fromStdString(*wrong);
    }
    return std::get<morvane::JobSpec>(built);
}

// The pointer form of any_cast gives null for another type instead of throwing, so the kinds can
// be tried in turn. Details of some other type, or none, give an empty text.
QString ChecksumsPage::reportText(const morvane::run::RunReport& report) const {
    if (const auto* sums = std::any_cast<morvane::run::SumDetails>(&report.details)) {
        QStringList lines;
        // The two lists run side by side: values[k] belongs to algorithms[k], so they must be
        // equally long.
        for (std::size_t k = 0; k < sums->algorithms.size(); ++k) {
            const std::string_view name = sums->algorithms[k]->name;
            lines << QStringLiteral("%1  %2").arg(
                QString::fromUtf8(name.data(), static_cast<int>(name.size())),
                QString::fromStdString(ops::upperHex(sums->values[k])));
        }
        return lines.join(QLatin1Char('\n'));
    }
    if (const auto* stamped = std::any_cast<morvane::run::StampDetails>(&report.details)) {
        const std::string_view name = stamped->algorithm->name;
        // All three texts go in through one arg() call, so a percent sign in one of them cannot be
        // taken for a place to fill.
        return QStringLiteral("%1 %2 %3")
            .arg(QString::fromUtf8(name.data(), static_cast<int>(name.size())),
                 QString::fromStdString(ops::upperHex(stamped->outcome.newBytes)),
                 stamped->layout.appended
                     ? QStringLiteral("after the image")
                     : QStringLiteral("at %1").arg(stamped->layout.at, 0, 16).toUpper());
    }
    if (const auto* check = std::any_cast<ops::HeaderCheck>(&report.details)) {
        return check->valid() ? QStringLiteral("The header checksum is right already.")
                              : QStringLiteral("The header checksum is wrong: the result has it "
                                               "fixed.");
    }
    return {};
}

JobPage* createChecksumsPage(QWidget* parent) {
    // Callers see just the base class. A parent, if given, owns the page and deletes it; without
    // one that falls to the caller.
    return new ChecksumsPage(parent);
}
