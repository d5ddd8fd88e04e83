#include "app/identify_page.h"

#include "cli/commands/identify_terms.h"
#include "run/identify/dat_collection.h"
#include "run/identify/identify_job.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

namespace identify = morvane::ops::identify;

QString text(std::string_view view) {
    return QString::fromUtf8(view.data(), static_cast<int>(view.size()));
}

// "SET: NAME (DAT)" of an entry.
QString entryText(const identify::RomView& rom) {
    QString words = QStringLiteral("%1: %2").arg(text(rom.set), text(rom.name));
    if (rom.dat != nullptr) {
        words += QStringLiteral(" (%1)").arg(text(rom.dat->header.name));
    }
    return words;
}

} // namespace

QString chipFilesText(const morvane::run::ChipFilesMatch& found) {
    const morvane::run::ChipSetMatch& match = found.match;
    const QString each =
        match.width == 1 ? QStringLiteral("a byte") : QStringLiteral("%1 bytes").arg(match.width);
    return entryText(found.dats->index().rom(match.hits.front().rom)) +
           QStringLiteral(", as their interleave (%1 from each in turn, in this order)").arg(each);
}

QString identificationText(const identify::DatIndex& index,
                           const morvane::run::DumpIdentity& identity) {
    const identify::Identification& found = identity.identification;
    if (found.blank) {
        return QStringLiteral("blank: every byte %1")
            .arg(*found.blank, 2, 16, QLatin1Char('0'))
            .toUpper();
    }
    if (!found.answer || found.views.at(*found.answer).hits.empty()) {
        return QStringLiteral("no match");
    }
    const identify::ViewResult& view = found.views[*found.answer];
    QString words = entryText(index.rom(view.hits.front().rom));
    if (*found.answer != 0) {
        words += QStringLiteral(", as another view of the dump");
    }
    return words;
}

IdentifyPage::IdentifyPage(QWidget* parent) : JobPage(parent) {
    setObjectName(QStringLiteral("identifyPage"));
    dats = new QLineEdit(this);
    dats->setPlaceholderText(QStringLiteral("DAT files or folders, separated by ;"));
    dats->setAccessibleName(QStringLiteral("DAT files and folders"));
    chooseDats = new QPushButton(QStringLiteral("Add folder..."), this);
    chooseDats->setAccessibleName(QStringLiteral("Add a folder of DATs"));
    chooseDats->setAutoDefault(false);
    apply = new QCheckBox(QStringLiteral("Write the view that answers"), this);
    apply->setAccessibleName(apply->text());
    nameFromDat = new QCheckBox(QStringLiteral("Named as the DAT names it"), this);
    nameFromDat->setAccessibleName(nameFromDat->text());

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    auto* label = new QLabel(QStringLiteral("&DATs"), this);
    label->setBuddy(dats);
    grid->addWidget(label, 0, 0);
    grid->addWidget(dats, 0, 1);
    grid->addWidget(chooseDats, 0, 2);
    grid->addWidget(apply, 1, 1);
    grid->addWidget(nameFromDat, 2, 1);
    auto* hint = new QLabel(QStringLiteral("The folders are remembered; with them set, the "
                                           "inspector shows each file's match."),
                            this);
    hint->setEnabled(false);
    hint->setWordWrap(true);
    grid->addWidget(hint, 3, 0, 1, 3);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(1, 1);

    const auto changed = [this] {
        nameFromDat->setEnabled(apply->isChecked());
        emit optionsChanged();
    };
    connect(dats, &QLineEdit::editingFinished, this, [this, changed] {
        emit datFoldersChanged(datFolders());
        changed();
    });
    connect(apply, &QCheckBox::toggled, this, changed);
    connect(nameFromDat, &QCheckBox::toggled, this, changed);
    connect(chooseDats, &QPushButton::clicked, this, [this] {
        const QString folder =
            QFileDialog::getExistingDirectory(window(), QStringLiteral("A folder of DATs"));
        if (!folder.isEmpty()) {
            setDatFolders(datFolders() << folder);
            emit datFoldersChanged(datFolders());
        }
    });
    changed();
}

QStringList IdentifyPage::datFolders() const {
    QStringList folders;
    for (const QString& part : dats->text().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!part.trimmed().isEmpty()) {
            folders << part.trimmed();
        }
    }
    return folders;
}

void IdentifyPage::setDatFolders(const QStringList& folders) {
    dats->setText(folders.join(QLatin1Char(';')));
    emit optionsChanged();
}

std::variant<morvane::JobSpec, QString> IdentifyPage::job() const {
    morvane::cli::IdentifyTexts texts;
    for (const QString& folder : datFolders()) {
        texts.dats.push_back(folder.toStdString());
    }
    if (texts.dats.empty()) {
        return QStringLiteral("Set the DAT files or folders first.");
    }
    texts.apply = apply->isChecked();
    texts.nameFromDat = apply->isChecked() && nameFromDat->isChecked();
    const auto built = morvane::cli::identifyJob(texts);
    if (const auto* wrong = std::get_if<std::string>(&built)) {
        return QString::fromStdString(*wrong);
    }
    return std::get<morvane::JobSpec>(built);
}

QString IdentifyPage::reportText(const morvane::run::RunReport& report) const {
    const auto* details = std::any_cast<morvane::run::IdentifyDetails>(&report.details);
    if (details == nullptr || !details->dats || !details->identity) {
        return {};
    }
    return identificationText(details->dats->index(), *details->identity);
}

JobPage* createIdentifyPage(QWidget* parent) {
    return new IdentifyPage(parent);
}
