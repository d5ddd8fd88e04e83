#include "cli/job_driver.h"

#include "cli/identify_text.h"
#include "cli/report.h"
#include "run/identify/chip_set.h"
#include "run/identify/dat_collection.h"
#include "run/result_names.h"

#include <algorithm>
#include <memory>
#include <variant>

namespace morvane::cli {
namespace {

// The order a repaired N64 ROM's result will be in, found ahead for its name; nothing for a
// result that -o names.
void prepareApply(JobSpec& job, const CliOptions& options) {
    if (options.output || options.resultToStandardOutput()) {
        return;
    }
    run::foreseeResultNames(job, options.files);
}

constexpr std::size_t kShownDatWarnings = 10;

// Reads identify's DATs once for every FILE, saying which could not be read, and starts
// identifying the FILEs ahead on the machine's cores. Returns the exit code when no DAT could
// be read.
std::optional<int> prepareIdentify(IdentifyJob& job, const CliOptions& options, Console& console) {
    std::shared_ptr<run::DatCollection> dats = run::DatCollection::load(job.dats);
    for (const run::DatFailure& failure : dats->dats().failures) {
        console.message(datFailureText(failure));
    }
    // What a DAT's reader skipped (a block, a value): the first few, and how many in all.
    const ops::identify::DatIndex& index = dats->index();
    if (!options.quiet) {
        const std::size_t shown = std::min(index.warnings().size(), kShownDatWarnings);
        for (std::size_t k = 0; k < shown; ++k) {
            console.message(datWarningText(index.warnings()[k]));
        }
        if (index.warningCount() > shown) {
            console.message("... and " + std::to_string(index.warningCount() - shown) +
                            " more warnings about the DATs");
        }
    }
    if (dats->index().romCount() == 0 && dats->index().detectors().empty()) {
        console.message("no DAT could be read: there is nothing to identify against");
        return kExitUsage;
    }
    // Ahead for a collection; and for a result named after its entry, which is known only once
    // the dump is identified, before the result is named.
    if (options.files.size() > 1 || job.nameFromDat) {
        dats->identifyAhead(options.files);
    }
    job.loaded = std::move(dats);
    return std::nullopt;
}

} // namespace

std::optional<int> prepareJob(CliOptions& options, Console& console) {
    if (auto* identify = std::get_if<IdentifyJob>(&options.job)) {
        return prepareIdentify(*identify, options, console);
    }
    if (std::holds_alternative<PatchApplyJob>(options.job)) {
        prepareApply(options.job, options);
    }
    return std::nullopt;
}

bool afterRuns(const CliOptions& options, Console& console, bool answered) {
    if (options.dryRun) {
        return answered;
    }
    // identify: FILEs not identified alone may be one image together, as chips.
    const std::vector<run::ChipFilesMatch> together =
        run::identifyFilesTogether(options.job, options.files, answered);
    for (const run::ChipFilesMatch& found : together) {
        const std::string line = options.json
                                     ? chipSetJsonLine(found)
                                     : chipSetText(found.match, found.chips, found.dats->index());
        if (options.json || !options.quiet) {
            console.printLine(line);
        }
    }
    return answered || !together.empty();
}

} // namespace morvane::cli
