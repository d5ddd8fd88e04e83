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

std::span<const JobPageRow> jobPageRows() {
    return kRows;
}
