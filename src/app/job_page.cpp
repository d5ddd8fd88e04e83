#include "app/job_page.h"
#include "app/bank_page.h"
#include "app/checksums_page.h"
#include "app/chips_page.h"
#include "app/compare_page.h"
#include "app/guess_page.h"
#include "app/identify_page.h"
#include "app/lines_page.h"
#include "app/patch_page.h"
#include "app/records_page.h"

#include <QLineEdit>

#include <array>

namespace {

// NEWJOB: a family's page is one row here.
constexpr std::array kRows{
    JobPageRow{"chips", "Chips", createChipsPage},
    JobPageRow{"checksums", "Checksums", createChecksumsPage},
    JobPageRow{"convert", "Convert", createRecordsPage},
    JobPageRow{"lines", "Lines", createLinesPage},
    JobPageRow{"guess", "Byte order", createGuessPage},
    JobPageRow{"bank", "Bank", createBankPage},
    JobPageRow{"compare", "Compare", createComparePage},
    JobPageRow{"identify", "Identify", createIdentifyPage},
    JobPageRow{"patch", "Patch", createPatchPage},
};

} // namespace

QString JobPage::reportText(const morvane::run::RunReport&) const {
    return {};
}

QStringList JobPage::sources(const QString& taken) const {
    return {taken};
}

std::variant<morvane::run::RecordChoices, QString> JobPage::recordChoices() const {
    return morvane::run::RecordChoices{};
}

QString JobPage::outputName() const {
    return {};
}

std::variant<BatchRuns, QString> JobPage::batchRuns(const QStringList& files,
                                                    const QString&) const {
    const auto asked = job();
    if (const auto* wrong = std::get_if<QString>(&asked)) {
        return *wrong;
    }
    BatchRuns batch{std::get<morvane::JobSpec>(asked), {}};
    if (morvane::takesAllSources(batch.job)) {
        batch.runs.push_back({files, files.value(0)});
    } else {
        for (const QString& file : files) {
            batch.runs.push_back({{file}, file});
        }
    }
    return batch;
}

QString JobPage::verdictText(const morvane::run::RunReport& report) const {
    return reportText(report).replace(QLatin1Char('\n'), QStringLiteral("; "));
}

QLineEdit* resultNameField(const QString& accessibleName, const QString& placeholder,
                           QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setAccessibleName(accessibleName);
    field->setPlaceholderText(placeholder);
    field->setToolTip(QStringLiteral("A file name in the folder chosen at Run, as -o names it"));
    return field;
}

std::optional<QString> resultNameFault(const QString& name, const QString& what, bool needed) {
    if (name.isEmpty()) {
        if (needed) {
            return QStringLiteral("Name %1 (as -o names it): a file name in the folder chosen at "
                                  "Run.")
                .arg(what);
        }
        return std::nullopt;
    }
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name == QStringLiteral(".") || name == QStringLiteral("..")) {
        return QStringLiteral("The name of %1 is a file name, without a folder: the folder is "
                              "chosen at Run.")
            .arg(what);
    }
    return std::nullopt;
}

std::span<const JobPageRow> jobPageRows() {
    return kRows;
}
