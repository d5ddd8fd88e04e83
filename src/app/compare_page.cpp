/*
 * Builds comparison and verification jobs from a mode and an ordered list of files, and puts their
 * results into words. The constructor's handler and addFiles() emit optionsChanged when the form
 * changes; job() and batchRuns() then differ in where the files come from, but both let jobFor()
 * choose the builder and pass it the number of files. The first file has a fixed role: it is the
 * one taken on the page, or the good image in a batch that compares or verifies. After a run,
 * verdictText() and reportText() tell the kind of result by the type stored in the report's
 * details, not by the mode now checked.
 */
#include "app/compare_page.h"

#include "app/path_list.h"
#include "cli/commands/compare_terms.h"
#include "run/compare_run.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

namespace compare = morvane::ops::compare;

// Files the list shows at its smallest.
constexpr int kListedFiles = 3;

// What explains a difference, in words.
QString rungText(const compare::Explanation& e) {
    // There is no default case, so a compiler that checks enum switches can point out a rung added
    // later. Different leaves the switch and shares the final return with any unlisted value.
    switch (e.rung) {
    case compare::Rung::Identical:
        return QStringLiteral("identical");
    case compare::Rung::ByteOrder:
        return QStringLiteral("another byte order");
    case compare::Rung::DataLines:
        return QStringLiteral("data lines swapped");
    case compare::Rung::AddressLines:
        // A mask other than zero adds "or inverted" to the wording; with zero the lines are
        // reported as swapped alone.
        return e.mask != 0 ? QStringLiteral("address lines swapped or inverted")
                           : QStringLiteral("address lines swapped");
    case compare::Rung::Lines:
        return QStringLiteral("address and data lines swapped");
    case compare::Rung::Mapping:
        return QStringLiteral("a size or mapping fault");
    case compare::Rung::Different:
        break;
    }
    return QStringLiteral("different");
}

} // namespace

ComparePage::ComparePage(QWidget* parent) : JobPage(parent) {
    setObjectName(QStringLiteral("comparePage"));
    compare = new QRadioButton(QStringLiteral("With the good image"), this);
    compare->setAccessibleName(
        QStringLiteral("Compare with the good image: the file taken, then the others"));
    reads = new QRadioButton(QStringLiteral("Reads of one chip"), this);
    reads->setAccessibleName(QStringLiteral("Reads of one chip against each other"));
    verify = new QRadioButton(QStringLiteral("Verify a read-back"), this);
    verify->setAccessibleName(
        QStringLiteral("Verify a read-back (the other file) against the image (the file taken)"));
    // Comes before the connections below, so the initial choice does not run the handler; the call
    // at the end of the constructor does.
    compare->setChecked(true);
    canProgram = new QCheckBox(QStringLiteral("Can it be programmed?"), this);
    canProgram->setAccessibleName(
        QStringLiteral("Whether a chip holding the read-back takes the image without erasing"));
    others = new QListWidget(this);
    others->setAccessibleName(QStringLiteral("Files compared with the one taken, in order"));
    others->setMinimumHeight(others->fontMetrics().height() * kListedFiles);
    addOther = new QPushButton(QStringLiteral("Add..."), this);
    addOther->setAccessibleName(QStringLiteral("Add files to compare"));
    removeOther = new QPushButton(QStringLiteral("Remove"), this);
    removeOther->setAccessibleName(QStringLiteral("Remove the file"));
    for (QPushButton* b : {addOther, removeOther}) {
        b->setAutoDefault(false);
    }

    auto* modes = new QHBoxLayout;
    modes->addWidget(compare);
    modes->addWidget(reads);
    modes->addWidget(verify);
    modes->addStretch();
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(addOther);
    buttons->addWidget(removeOther);
    buttons->addStretch();
    auto* list = new QHBoxLayout;
    list->addWidget(others, 1);
    list->addLayout(buttons);
    auto* label = new QLabel(QStringLiteral("&Other files (the file taken comes first)"), this);
    label->setBuddy(others);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(3);
    layout->addLayout(modes);
    layout->addWidget(label);
    layout->addLayout(list, 1);
    layout->addWidget(canProgram);

    // The programming question belongs to verification, so its box is disabled in the other two
    // modes. Its tick survives a change of mode, but jobFor() reads it for verification alone.
    const auto changed = [this] {
        canProgram->setEnabled(verify->isChecked());
        emit optionsChanged();
    };
    for (QRadioButton* b : {compare, reads, verify}) {
        // Changing the mode switches one button off and another on; answering the one going on
        // avoids a second optionsChanged.
        connect(b, &QRadioButton::toggled, this, [changed](bool on) {
            if (on) {
                changed();
            }
        });
    }
    connect(canProgram, &QCheckBox::toggled, this, changed);
    connect(addOther, &QPushButton::clicked, this, [this] {
        addFiles(QFileDialog::getOpenFileNames(window(), QStringLiteral("Add files to compare")));
    });
    connect(removeOther, &QPushButton::clicked, this, [this, changed] {
        // The item leaves the list as it is deleted. With nothing current this deletes a null
        // pointer, which is harmless, and the handler still runs.
        delete others->currentItem();
        changed();
    });
    changed();
}

// An empty selection, as from a cancelled dialog, sends no signal; a selection of several files
// sends one.
void ComparePage::addFiles(const QStringList& paths) {
    addPaths(others, paths);
    if (!paths.isEmpty()) {
        emit optionsChanged();
    }
}

// The file taken has to stay in front: the mode texts describe it as the image that the others are
// held against, and reportText() counts the listed files from the one after it.
QStringList ComparePage::sources(const QString& taken) const {
    return QStringList{taken} + listedPaths(others);
}

// Adds one for the file taken, which is not in the list: two listed files make a job for three.
std::variant<morvane::JobSpec, QString> ComparePage::job() const {
    return jobFor(static_cast<std::size_t>(others->count()) + 1);
}

// Reads of one chip belong together, so the batch becomes a single run over its files. The other
// modes make one run per file, with the good image first: files A and B give the runs (good, A)
// and (good, B). The page's own list is not used in either case.
std::variant<BatchRuns, QString> ComparePage::batchRuns(const QStringList& files,
                                                        const QString& good) const {
    if (reads->isChecked()) {
        const auto built = jobFor(static_cast<std::size_t>(files.size()));
        if (const auto* wrong = std::get_if<QString>(&built)) {
            return *wrong;
        }
        return BatchRuns{std::get<morvane::JobSpec>(built), {{files, files.value(0)}}};
    }
    // Asked for after the reads have been dealt with, since they are compared with each other and
    // need no good image.
    if (good.isEmpty()) {
        return QStringLiteral("Choose the good image each file is compared with (Good image).");
    }
    // Two files are the good image and one file of the batch. The job is the same for each run, so
    // it is built once, and a refusal ends the batch before any run is listed.
    const auto built = jobFor(2);
    if (const auto* wrong = std::get_if<QString>(&built)) {
        return *wrong;
    }
    BatchRuns batch{std::get<morvane::JobSpec>(built), {}};
    for (const QString& file : files) {
        batch.runs.push_back({{good, file}, file});
    }
    return batch;
}

// Gives the short form of the result, without file names: two compared files might read
// "identical; data lines swapped". Reads have no wording here and go to the base class with any
// other kind of details.
QString ComparePage::verdictText(const morvane::run::RunReport& report) const {
    // The pointer form of any_cast gives null when the details hold another type, so the kinds can
    // be tried in turn without an exception.
    if (const auto* found = std::any_cast<morvane::run::CompareDetails>(&report.details)) {
        QStringList words;
        // A name before :: is looked up among namespaces and types, so this finds the namespace
        // alias and not the radio button called compare.
        for (const compare::Explanation& explanation : found->others) {
            words << rungText(explanation);
        }
        return words.join(QStringLiteral("; "));
    }
    if (const auto* found = std::any_cast<morvane::run::VerifyDetails>(&report.details)) {
        return rungText(found->explanation);
    }
    return JobPage::verdictText(report);
}

// The count includes the first file, so callers with a list of others add one before calling.
std::variant<morvane::JobSpec, QString> ComparePage::jobFor(std::size_t files) const {
    // Comparing with the good image and comparing reads share one builder and differ by the reads
    // flag; verification has its own. Both answers must have the same type for the conditional to
    // compile.
    const auto built = verify->isChecked()
                           ? morvane::cli::verifyJob({.canProgram = canProgram->isChecked()}, files)
                           : morvane::cli::compareJob({.reads = reads->isChecked()}, files);
    if (const auto* wrong = std::get_if<std::string>(&built)) {
        return QString::fromStdString(*wrong);
    }
    return std::get<morvane::JobSpec>(built);
}

// Gives the longer form, with file names or counts. Details of a kind not handled here, or none at
// all, give an empty text.
QString ComparePage::reportText(const morvane::run::RunReport& report) const {
    if (const auto* found = std::any_cast<morvane::run::CompareDetails>(&report.details)) {
        QStringList lines;
        // Result k belongs to list row k, as neither counts the file taken. The names come from
        // the list as it stands now, which may have changed since the run, so the loop stops at
        // the shorter of the two.
        for (int k = 0; k < static_cast<int>(found->others.size()) && k < others->count(); ++k) {
            lines << QStringLiteral("%1: %2").arg(others->item(k)->text(),
                                                  rungText(found->others[k]));
        }
        return lines.join(QLatin1Char('\n'));
    }
    if (const auto* found = std::any_cast<morvane::run::ReadsDetails>(&report.details)) {
        // With three unstable addresses the text reads "3 unstable addresses; the majority is
        // written."
        return found->reads.consistent()
                   ? QStringLiteral("The reads agree.")
                   : QStringLiteral("%1 unstable addresses; the majority is written.")
                         .arg(found->reads.unstable);
    }
    if (const auto* found = std::any_cast<morvane::run::VerifyDetails>(&report.details)) {
        QString text = QStringLiteral("The read-back is ") + rungText(found->explanation);
        return text + QLatin1Char('.');
    }
    return {};
}

JobPage* createComparePage(QWidget* parent) {
    return new ComparePage(parent);
}
