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

std::span<const JobPageRow> jobPageRows() {
    return kRows;
}
