#include "run/result_names.h"

#include "io/paths.h"
#include "io/result_file.h"
#include "io/source_file.h"
#include "job/file_name.h"
#include "run/identify/dat_collection.h"
#include "run/identify/identify_job.h"
#include "run/patch_run.h"
#include "run/results.h"

#include <cctype>
#include <variant>

namespace morvane::run {
namespace {

// A file name without its extension, and the extension ("hack" and "bps" of "dir/hack.bps").
std::string stemOf(const std::string& path) {
    return std::string(nameStem(fileNamePart(path)));
}
std::string extensionOf(const std::string& path) {
    return std::string(nameExtension(fileNamePart(path)));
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
        const std::string dir = !outDir.empty()          ? outDir
                                : rom == kStandardStream ? std::string(".")
                                                         : directoryPart(rom);
        std::string extension = apply->chips > 0 ? resultExtension(job, k) : extensionOf(rom);
        if (extension.empty() || rom == kStandardStream) {
            extension = resultExtension(job, k);
        } else if (!apply->resultOrder.empty() && isN64Extension(extension)) {
            extension = apply->resultOrder; // a .v64 ROM patched in the z64 order gives a .z64
        }
        return resultPath(stemOf(sources[apply->patches - 1]), dir, extension);
    }
    if (std::holds_alternative<PatchCreateJob>(job) && sources.size() >= 2) {
        const std::string& modified = sources[1];
        const std::string dir = !outDir.empty()               ? outDir
                                : modified == kStandardStream ? std::string(".")
                                                              : directoryPart(modified);
        return resultPath(modified == kStandardStream ? std::string("patch") : stemOf(modified),
                          dir, resultExtension(job, k));
    }
    return std::nullopt;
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

std::optional<std::string> ownResultName(const JobSpec& job, const std::string& source) {
    const auto* identify = std::get_if<IdentifyJob>(&job);
    if (identify == nullptr || !identify->nameFromDat) {
        return std::nullopt;
    }
    const auto* dats = dynamic_cast<const DatCollection*>(identify->loaded.get());
    if (dats == nullptr) {
        return std::nullopt;
    }
    const std::optional<DumpIdentity> identity = dats->peekAhead(source);
    return identity ? entryFileName(*identity, dats->index()) : std::nullopt;
}

std::string resultTarget(const JobSpec& job, const std::vector<std::string>& sources, std::size_t k,
                         const ResultNaming& place) {
    const std::string& source = sources.front();
    const std::size_t count = resultCount(job);
    if (count == 1) {
        if (place.toStandardOutput) {
            return std::string(kStandardStream);
        }
        if (place.output && !alwaysExtended(job)) {
            return *place.output;
        }
    }
    // A job's own name for its results (a set given an output name is named after it, as below).
    const bool setNamed = place.output && count > 1;
    if (const std::optional<std::string> own =
            setNamed ? std::nullopt : ownResultPath(job, sources, k, place.outDir)) {
        return *own;
    }
    // A run over all its sources names its results after the output name (interleave, bank), or
    // its one result after the first source.
    if (takesAllSources(job) && namedAfterOutput(job)) {
        // Several results of a run over all its sources are named after it: OUT.EXT.
        if (place.output && !place.toStandardOutput) {
            return *place.output + "." + resultExtension(job, k);
        }
        return {};
    }
    const std::string dir = place.outDir.empty() ? directoryPart(source) : place.outDir;
    if (const std::optional<std::string> name = ownResultName(job, source)) {
        return dir + kPathSeparator + *name;
    }
    // Standard input's results in a directory are named after the name given for it.
    const std::string& named = source == kStandardStream && !place.standardInputName.empty()
                                   ? place.standardInputName
                                   : source;
    return resultPath(named, dir, resultExtension(job, k));
}

void foreseeResultNames(JobSpec& job, const std::vector<std::string>& sources) {
    auto* apply = std::get_if<PatchApplyJob>(&job);
    if (apply == nullptr || sources.size() <= apply->patches) {
        return;
    }
    const std::string& rom = sources[apply->patches];
    if (rom == kStandardStream || sources.front() == kStandardStream ||
        !isN64Extension(extensionOf(rom))) {
        return;
    }
    try {
        std::vector<SourceFile> files;
        for (std::size_t k = 0; k <= apply->patches; ++k) {
            files.push_back(SourceFile::open(sources[k], SourcePolicy::FilesOnly));
        }
        std::vector<SourceFile*> opened;
        for (SourceFile& file : files) {
            opened.push_back(&file);
        }
        apply->resultOrder = repairedOrderAhead(*apply, opened);
    } catch (const JobError&) {
        apply->resultOrder.clear();
    }
}

} // namespace morvane::run
