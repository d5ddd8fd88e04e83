#include "cli/job_driver.h"

#include "cli/identify_text.h"
#include "cli/report.h"
#include "io/source_file.h"
#include "run/identify/chip_set.h"
#include "run/identify/dat_collection.h"
#include "run/result_names.h"
#include "run/results.h"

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

// Matches two or four FILEs of one size together as one merged image, and reports what they
// are; true when they are an entry.
bool reportChipSet(const IdentifyJob& job, const CliOptions& options, Console& console) {
    if (!run::isChipSetCount(options.files.size())) {
        return false;
    }
    std::vector<SourceFile> files;
    try {
        for (const std::string& path : options.files) {
            if (path == run::kStandardStream) {
                return false;
            }
            files.push_back(SourceFile::open(path, SourcePolicy::FilesOnly));
        }
    } catch (const JobError&) {
        return false; // the FILE's own run has said why
    }
    std::vector<SourceFile*> chips;
    for (SourceFile& file : files) {
        chips.push_back(&file);
    }
    if (!run::isChipSet(chips)) {
        return false;
    }
    const auto* dats = dynamic_cast<const run::DatCollection*>(job.loaded.get());
    const std::vector<run::ChipSetMatch> matches = run::identifyChipSet(chips, dats->index());
    for (const run::ChipSetMatch& match : matches) {
        std::vector<std::string> ordered;
        for (const std::size_t k : match.order) {
            ordered.push_back(options.files[k]);
        }
        const std::string line = options.json ? chipSetJson(match, ordered, dats->index())
                                              : chipSetText(match, ordered, dats->index());
        if (options.json || !options.quiet) {
            console.printLine(line);
        }
    }
    return !matches.empty();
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
    if (const auto* identify = std::get_if<IdentifyJob>(&options.job);
        identify != nullptr && !answered && !options.dryRun) {
        return reportChipSet(*identify, options, console);
    }
    return answered;
}

} // namespace morvane::cli
