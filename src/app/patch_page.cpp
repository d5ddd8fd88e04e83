#include "app/patch_page.h"

#include "app/path_list.h"
#include "cli/commands/patch_terms.h"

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

namespace {

namespace cli = morvane::cli;

// Files the list shows at its smallest.
constexpr int kListedFiles = 3;
// The formats a patch is made in, after the default: the one the name's extension gives (ips,
// ups), else bps.
constexpr const char* kFormats[] = {"bps", "ips", "ips32", "ups"};
// The file that stands for the file taken until a run names it.
constexpr const char* kTaken = "the file taken";

} // namespace

PatchPage::PatchPage(QWidget* parent) : JobPage(parent) {
    setObjectName(QStringLiteral("patchPage"));
    apply = new QRadioButton(QStringLiteral("Apply patches to the file taken"), this);
    apply->setAccessibleName(apply->text());
    create = new QRadioButton(QStringLiteral("Make a patch from it"), this);
    create->setAccessibleName(
        QStringLiteral("Make a patch from the file taken to the modified image"));
    apply->setChecked(true);
    files = new QListWidget(this);
    files->setAccessibleName(
        QStringLiteral("Patches, in order (apply), or the modified image (make)"));
    files->setMinimumHeight(files->fontMetrics().height() * kListedFiles);
    addFile = new QPushButton(QStringLiteral("Add..."), this);
    addFile->setAccessibleName(QStringLiteral("Add patches or the modified image"));
    removeFile = new QPushButton(QStringLiteral("Remove"), this);
    removeFile->setAccessibleName(QStringLiteral("Remove the file"));
    expectCrc = new QLineEdit(this);
    expectCrc->setPlaceholderText(QStringLiteral("the patch's"));
    expectCrc->setAccessibleName(QStringLiteral("CRC-32 the file should have (hex)"));
    keepLayout = new QCheckBox(QStringLiteral("Keep its layout"), this);
    keepLayout->setAccessibleName(QStringLiteral("Keep the file's layout"));
    noRepair = new QCheckBox(QStringLiteral("As it is only"), this);
    noRepair->setAccessibleName(QStringLiteral("Try the file only as it is, no other layout"));
    reverse = new QCheckBox(QStringLiteral("Backwards (UPS)"), this);
    reverse->setAccessibleName(QStringLiteral("A UPS patch backwards"));
    format = new QComboBox(this);
    format->addItem(QStringLiteral("by the name (else bps)"), QString());
    for (const char* name : kFormats) {
        format->addItem(QString::fromLatin1(name), QString::fromLatin1(name));
    }
    format->setAccessibleName(QStringLiteral("Patch format"));
    linear = new QCheckBox(QStringLiteral("In-place changes only (BPS)"), this);
    linear->setAccessibleName(QStringLiteral("A BPS patch of in-place changes only"));
    for (QPushButton* b : {addFile, removeFile}) {
        b->setAutoDefault(false);
    }
    patchName = resultNameField(QStringLiteral("Name of the patch made"),
                                QStringLiteral("after the modified image"), this);

    auto* modes = new QHBoxLayout;
    modes->addWidget(apply);
    modes->addWidget(create);
    modes->addStretch();
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(addFile);
    buttons->addWidget(removeFile);
    buttons->addStretch();
    auto* list = new QHBoxLayout;
    list->addWidget(files, 1);
    list->addLayout(buttons);
    auto* grid = new QGridLayout;
    grid->setSpacing(3);
    auto* crcLabel = new QLabel(QStringLiteral("&Expected CRC-32"), this);
    crcLabel->setBuddy(expectCrc);
    auto* formatLabel = new QLabel(QStringLiteral("&Format"), this);
    formatLabel->setBuddy(format);
    grid->addWidget(crcLabel, 0, 0);
    grid->addWidget(expectCrc, 0, 1);
    grid->addWidget(keepLayout, 0, 2);
    grid->addWidget(noRepair, 0, 3);
    grid->addWidget(reverse, 1, 2, 1, 2);
    grid->addWidget(formatLabel, 1, 0);
    grid->addWidget(format, 1, 1);
    auto* nameLabel = new QLabel(QStringLiteral("&Name"), this);
    nameLabel->setBuddy(patchName);
    grid->addWidget(nameLabel, 2, 0);
    grid->addWidget(patchName, 2, 1);
    grid->addWidget(linear, 2, 2, 1, 2);
    auto* label = new QLabel(QStringLiteral("&Patches, or the modified image"), this);
    label->setBuddy(files);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(3);
    layout->addLayout(modes);
    layout->addWidget(label);
    layout->addLayout(list, 1);
    layout->addLayout(grid);

    const auto changed = [this] {
        for (QWidget* w :
             std::initializer_list<QWidget*>{expectCrc, keepLayout, noRepair, reverse}) {
            w->setEnabled(apply->isChecked());
        }
        format->setEnabled(create->isChecked());
        linear->setEnabled(create->isChecked());
        patchName->setEnabled(create->isChecked());
        emit optionsChanged();
    };
    connect(apply, &QRadioButton::toggled, this, changed);
    connect(expectCrc, &QLineEdit::textChanged, this, changed);
    connect(patchName, &QLineEdit::textChanged, this, changed);
    for (QCheckBox* box : {keepLayout, noRepair, reverse, linear}) {
        connect(box, &QCheckBox::toggled, this, changed);
    }
    connect(format, &QComboBox::currentIndexChanged, this, changed);
    connect(addFile, &QPushButton::clicked, this,
            [this] { addFiles(QFileDialog::getOpenFileNames(window(), QStringLiteral("Add"))); });
    connect(removeFile, &QPushButton::clicked, this, [this, changed] {
        delete files->currentItem();
        changed();
    });
    changed();
}

void PatchPage::addFiles(const QStringList& paths) {
    addPaths(files, paths);
    if (!paths.isEmpty()) {
        emit optionsChanged();
    }
}

std::vector<std::string> PatchPage::listed() const {
    std::vector<std::string> paths;
    for (const QString& path : listedPaths(files)) {
        paths.push_back(path.toStdString());
    }
    return paths;
}

QStringList PatchPage::sources(const QString& taken) const {
    QStringList paths;
    for (const std::string& path : listed()) {
        paths << QString::fromStdString(path);
    }
    // The file taken is the ROM after the patches, or the original before the modified image.
    if (apply->isChecked()) {
        paths.append(taken);
    } else {
        paths.prepend(taken);
    }
    return paths;
}

std::variant<morvane::JobSpec, QString> PatchPage::job() const {
    cli::PatchTexts texts;
    std::vector<std::string> named = listed();
    if (apply->isChecked()) {
        texts.expectCrc = expectCrc->text().trimmed().toStdString();
        texts.keepLayout = keepLayout->isChecked();
        texts.noRepair = noRepair->isChecked();
        texts.reverse = reverse->isChecked();
        named.insert(named.begin(), cli::kPatchApply);
        named.emplace_back(kTaken);
    } else {
        if (const auto fault = resultNameFault(outputName(), QStringLiteral("the patch"), false)) {
            return *fault;
        }
        texts.format = format->currentData().toString().toStdString();
        texts.linear = linear->isChecked();
        texts.output = outputName().toStdString();
        named.insert(named.begin(), {cli::kPatchCreate, kTaken});
    }
    const auto built = cli::patchJob(texts, named);
    if (const auto* wrong = std::get_if<std::string>(&built)) {
        return QString::fromStdString(*wrong);
    }
    return std::get<morvane::JobSpec>(built);
}

QString PatchPage::outputName() const {
    return create->isChecked() ? patchName->text().trimmed() : QString();
}

std::variant<BatchRuns, QString> PatchPage::batchRuns(const QStringList& roms,
                                                      const QString&) const {
    if (!apply->isChecked()) {
        return QStringLiteral("A batch applies patches: choose Apply on the Patch page.");
    }
    const auto asked = job();
    if (const auto* wrong = std::get_if<QString>(&asked)) {
        return *wrong;
    }
    BatchRuns batch{std::get<morvane::JobSpec>(asked), {}};
    const QStringList patches = listedPaths(files);
    for (const QString& rom : roms) {
        batch.runs.push_back({patches + QStringList{rom}, rom});
    }
    return batch;
}

JobPage* createPatchPage(QWidget* parent) {
    return new PatchPage(parent);
}
