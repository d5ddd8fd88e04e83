#include "app/job_page.h"
#include "app/checksums_page.h"

#include <array>

namespace {

// NEWJOB: a family's page is one row here.
constexpr std::array kRows{
    JobPageRow{"checksums", "Checksums", createChecksumsPage},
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
