#include "app/checksums_page.h"

#include "ops/checksums/catalogue.h"
#include "ops/checksums/headers/header_checksums.h"
#include "run/checksum_run.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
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
    fix = new QRadioButton(QStringLiteral("Fix the header checksum"), this);
    fix->setAccessibleName(QStringLiteral("Fix the header checksum"));
    sums->setChecked(true);

    algorithms = new QListWidget(this);
    algorithms->setMinimumHeight(algorithms->fontMetrics().height() * kListedLines);
    algorithms->setAccessibleName(QStringLiteral("Algorithms"));
    const std::vector<const ops::ChecksumAlgorithm*> defaults = ops::defaultChecksums();
    for (const ops::ChecksumAlgorithm& a : ops::checksumAlgorithms()) {
        auto* item = new QListWidgetItem(
            QString::fromUtf8(a.name.data(), static_cast<int>(a.name.size())), algorithms);
        const bool isDefault = std::find(defaults.begin(), defaults.end(), &a) != defaults.end();
        item->setCheckState(isDefault ? Qt::Checked : Qt::Unchecked);
    }
    system = new QComboBox(this);
    system->setAccessibleName(QStringLiteral("System"));
    system->addItem(kFromContent, QString());
    for (const std::string& name : ops::headerTargetNames()) {
        system->addItem(QString::fromStdString(name), QString::fromStdString(name));
    }

    auto* algorithmsLabel = new QLabel(QStringLiteral("&Algorithms"), this);
    algorithmsLabel->setBuddy(algorithms);
    auto* systemLabel = new QLabel(QStringLiteral("S&ystem"), this);
    systemLabel->setBuddy(system);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->addWidget(sums, 0, 0);
    grid->addWidget(fix, 0, 1);
    grid->addWidget(algorithmsLabel, 1, 0);
    grid->addWidget(systemLabel, 1, 1);
    grid->addWidget(algorithms, 2, 0);
    grid->addWidget(system, 2, 1, Qt::AlignTop);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    const auto changed = [this] {
        algorithms->setEnabled(sums->isChecked());
        system->setEnabled(fix->isChecked());
        emit optionsChanged();
    };
    connect(sums, &QRadioButton::toggled, this, changed);
    connect(algorithms, &QListWidget::itemChanged, this, changed);
    connect(system, &QComboBox::currentIndexChanged, this, changed);
    changed();
}

void ChecksumsPage::chooseFix() {
    fix->setChecked(true);
    system->setCurrentIndex(0);
}

std::variant<morvane::JobSpec, QString> ChecksumsPage::job() const {
    if (fix->isChecked()) {
        morvane::FixsumJob job;
        job.system = system->currentData().toString().toStdString();
        return morvane::JobSpec(job);
    }
    morvane::SumJob job;
    for (int k = 0; k < algorithms->count(); ++k) {
        if (algorithms->item(k)->checkState() == Qt::Checked) {
            job.algorithms.push_back(algorithms->item(k)->text().toStdString());
        }
    }
    if (job.algorithms.empty()) {
        return QStringLiteral("Tick at least one algorithm.");
    }
    return morvane::JobSpec(job);
}

QString ChecksumsPage::reportText(const morvane::run::RunReport& report) const {
    if (const auto* sums = std::any_cast<morvane::run::SumDetails>(&report.details)) {
        QStringList lines;
        for (std::size_t k = 0; k < sums->algorithms.size(); ++k) {
            const std::string_view name = sums->algorithms[k]->name;
            lines << QStringLiteral("%1  %2").arg(
                QString::fromUtf8(name.data(), static_cast<int>(name.size())),
                QString::fromStdString(ops::upperHex(sums->values[k])));
        }
        return lines.join(QLatin1Char('\n'));
    }
    if (const auto* check = std::any_cast<ops::HeaderCheck>(&report.details)) {
        return check->valid() ? QStringLiteral("The header checksum is right already.")
                              : QStringLiteral("The header checksum is wrong: the result has it "
                                               "fixed.");
    }
    return {};
}

JobPage* createChecksumsPage(QWidget* parent) {
    return new ChecksumsPage(parent);
}
