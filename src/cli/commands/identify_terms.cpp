/*
 * Builds the identify job or returns the first usage error, checking for DATs before the flags.
 */
#include "cli/commands/identify_terms.h"

#include "io/dat_files.h"

namespace morvane::cli {

std::variant<JobSpec, std::string> identifyJob(const IdentifyTexts& texts) {
    IdentifyJob job;
    // The environment is a fallback, not an addition: a single --dat leaves its folders out.
    job.dats = texts.dats.empty() ? datPathsFromEnvironment() : texts.dats;
    if (job.dats.empty()) {
        return "identify needs DATs to look in: --dat PATH (a DAT, a folder or a zip of them), "
               "or the folders of " +
               std::string(kDatPathVariable);
    }
    // Refused because without --apply no file is written that could take the name.
    if (texts.nameFromDat && !texts.apply) {
        return std::string("--name-from-dat names the view --apply writes; it has no place "
                           "without --apply");
    }
    job.apply = texts.apply;
    job.nameFromDat = texts.nameFromDat;
    job.all = texts.all;
    job.nearSet = texts.nearSet;
    return job;
}

} // namespace morvane::cli
