#include "cli/job_driver.h"

#include "cli/identify_text.h"
#include "cli/report.h"
#include "io/paths.h"
#include "io/source_file.h"
#include "run/identify/chip_set.h"
#include "run/identify/dat_collection.h"
#include "run/patch_run.h"
#include "run/results.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <variant>

namespace morvane::cli {
namespace {

// A file name without its extension, and the extension ("hack" and "bps" of "dir/hack.bps").
std::string stemOf(const std::string& path) {
    const std::string name(fileNamePart(path));
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}
std::string extensionOf(const std::string& path) {
    const std::string name(fileNamePart(path));
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

// The extensions of the three N64 byte orders.
bool isN64Extension(const std::string& extension) {
    std::string lower;
    for (const char c : extension) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower == "z64" || lower == "v64" || lower == "n64";
}

// A patched ROM is named as the patch, with the ROM's extension (an emulator opens it by
// that; an N64 ROM's result in another order, with that order's), beside the ROM; a patch
// made, after the modified image. Nothing for other jobs.
std::optional<std::string> patchResultPath(const JobSpec& job,
                                           const std::vector<std::string>& sources, std::size_t k,
                                           const std::string& outDir) {
    if (const auto* apply = std::get_if<PatchApplyJob>(&job)) {
        if (sources.size() <= apply->patches) {
            return std::nullopt;
        }
        const std::string& rom = sources[apply->patches];
        const std::string dir = !outDir.empty()               ? outDir
                                : rom == run::kStandardStream ? std::string(".")
                                                              : directoryPart(rom);
        std::string extension = apply->chips > 0 ? resultExtension(job, k) : extensionOf(rom);
        if (extension.empty() || rom == run::kStandardStream) {
            extension = resultExtension(job, k);
        } else if (!apply->resultOrder.empty() && isN64Extension(extension)) {
            extension = apply->resultOrder; // a .v64 ROM patched in the z64 order gives a .z64
        }
        return resultPath(stemOf(sources[apply->patches - 1]), dir, extension);
    }
    if (std::holds_alternative<PatchCreateJob>(job) && sources.size() >= 2) {
        const std::string& modified = sources[1];
        const std::string dir = !outDir.empty()                    ? outDir
                                : modified == run::kStandardStream ? std::string(".")
                                                                   : directoryPart(modified);
        return resultPath(modified == run::kStandardStream ? std::string("patch")
                                                           : stemOf(modified),
                          dir, resultExtension(job, k));
    }
    return std::nullopt;
}

// The order a repaired N64 ROM's result will be in, found ahead for its name; nothing for a
// result that -o names, or a ROM whose name is not an N64 one. A file that cannot be read is
// left for its run to report.
void prepareApply(PatchApplyJob& job, const CliOptions& options) {
    if (options.output || options.resultToStandardOutput() || options.files.size() <= job.patches) {
        return;
    }
    const std::string& rom = options.files[job.patches];
    if (rom == run::kStandardStream || options.files.front() == run::kStandardStream ||
        !isN64Extension(extensionOf(rom))) {
        return;
    }
    try {
        std::vector<SourceFile> files;
        for (std::size_t k = 0; k <= job.patches; ++k) {
            files.push_back(SourceFile::open(options.files[k], SourcePolicy::FilesOnly));
        }
        std::vector<SourceFile*> sources;
        for (SourceFile& file : files) {
            sources.push_back(&file);
        }
        job.resultOrder = run::repairedOrderAhead(job, sources);
    } catch (const JobError&) {
        job.resultOrder.clear();
    }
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

std::optional<std::string> ownResultPath(const JobSpec& job,
                                         const std::vector<std::string>& sources, std::size_t k,
                                         const std::string& outDir) {
    return patchResultPath(job, sources, k, outDir);
}

bool namedAfterOutput(const JobSpec& job) {
    return !std::holds_alternative<ReadsJob>(job);
}

bool alwaysExtended(const JobSpec& job) {
    const auto* bank = std::get_if<BankJob>(&job);
    return bank != nullptr && bank->chunk != 0;
}

std::optional<int> prepareJob(CliOptions& options, Console& console) {
    if (auto* identify = std::get_if<IdentifyJob>(&options.job)) {
        return prepareIdentify(*identify, options, console);
    }
    if (auto* apply = std::get_if<PatchApplyJob>(&options.job)) {
        prepareApply(*apply, options);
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
