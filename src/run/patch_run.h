#pragma once

// The patch runs: patches applied in order to a ROM (or a chip set's image), its layouts tried
// when the first patch's source check fails, the bytes several patches wrote compared; and a
// patch made from an original and a modified image, checked by applying it before it is kept.
//
// Memory stays bounded whatever the ROM's size: every format is applied front to back; a
// result that a later step reads again (the next patch's source, a BPS copy from farther back
// than the history kept in memory, the layout put back, the overlap comparison, the chips)
// goes to a work file in the temporary directory first, and only the finished, checked result
// reaches the sinks.

#include "io/byte_sink.h"
#include "io/source_file.h"
#include "job/job_value.h"
#include "ops/patch/overlap.h"
#include "ops/patch/patch_create.h"
#include "ops/patch/patch_error.h"
#include "ops/patch/patch_format.h"
#include "ops/patch/views.h"
#include "run/run_types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morvane::run {

struct PatchApplied {
    std::string path;
    ops::patch::PatchFacts facts;
    ops::patch::ApplyResult result;
};

struct PatchApplyReport {
    std::vector<PatchApplied> patches;
    // The layout of the ROM the first patch was applied to, and its CRC-32 through it; every
    // layout tried on the way.
    ops::patch::View view;
    std::string viewId;
    std::string viewText;
    std::optional<std::uint32_t> viewCrc;
    std::vector<ops::patch::ViewTried> tried;
    bool sourceChecked = false; // false: the first patch carries no check and none was given
    bool keptLayout = false;    // the result was put back into the ROM's layout
    // The order the result is in when it is not the ROM's ("z64" after a .v64 was repaired).
    std::string resultOrder;
    // Where the CRC-32 that was matched came from: "patch" (BPS, UPS), "expected" (given),
    // "name" (in the patch's file name, as "Hack [1A2B3C4D].ips"), or "" (none: not checked).
    std::string wantedFrom;
    ops::patch::OverlapReport overlaps;
    // What the user should know of a run that went through: the source could not be checked,
    // the ROM grew, it looks like it carries a copier header the patch's offsets may not expect.
    std::vector<std::string> warnings;
    std::uint64_t bytes = 0;
    std::uint32_t crc32 = 0;
};

// The first patch's source is not the ROM in any layout tried: the ROM's size and CRC-32,
// what the patch wants, and the layouts tried. Nothing was written.
class PatchSourceError : public ops::patch::PatchError {
  public:
    PatchSourceError(std::string rom, std::string patch, std::uint64_t romSize,
                     std::uint32_t romCrc, std::optional<std::uint64_t> wantedSize,
                     std::uint32_t wantedCrc, std::vector<std::string> tried);
    std::string rom;
    std::string patch;
    std::uint64_t romSize;
    std::uint32_t romCrc;
    std::optional<std::uint64_t> wantedSize;
    std::uint32_t wantedCrc;
    std::vector<std::string> triedViews;
};

// Two patches wrote different values to the same bytes and the run was to refuse that.
class PatchConflictError : public JobError {
  public:
    PatchConflictError(ops::patch::OverlapReport report, std::vector<std::string> patches,
                       std::string rom);
    ops::patch::OverlapReport report;
    std::vector<std::string> patches;
    std::string rom; // what the run was patching
};

// The file a patch run's error is about, when the error names one (a patch that cannot be read,
// the ROM two patches conflict on), and where in it (a patch's damaged record); nothing for
// other errors.
std::optional<std::string> patchErrorPath(const JobError& error);
std::optional<std::uint64_t> patchErrorOffset(const JobError& error);

// A CRC-32 in a patch's file name: a word of exactly 8 hex digits in the name without its
// directory and extension ("Hack (CRC 1A2B3C4D).ips", "hack.1a2b3c4d.ips").
std::optional<std::uint32_t> crcInName(const std::string& path);

// `sources`: the patches (job.patches of them), then the ROM or the chips. `results`: one
// sink, or one per chip; nullptr entries write nothing (a dry run).
PatchApplyReport applyPatches(const PatchApplyJob& job, std::span<SourceFile* const> sources,
                              std::span<ByteSink* const> results);

// The N64 order ("z64") the result of applying the patches would be in when the layout search
// turns the ROM into another one and the layout is not kept, found ahead (one read of the ROM)
// so that the result can be named after it; empty when it stays in the ROM's order, or when the
// ROM is in the z64 order (as nearly every patch wants it) and is not read ahead. Throws as the
// run would where a patch cannot be read.
std::string repairedOrderAhead(const PatchApplyJob& job, std::span<SourceFile* const> sources);

struct PatchCreateReport {
    ops::patch::CreateResult result;
    std::string format; // "bps", "ips", "ips32", "ups"
    std::uint64_t originalBytes = 0;
    std::uint64_t modifiedBytes = 0;
    std::uint32_t modifiedCrc = 0;
};

// `sources`: the original, then the modified image.
PatchCreateReport createPatchFile(const PatchCreateJob& job, std::span<SourceFile* const> sources,
                                  std::span<ByteSink* const> results);

// The runs as execute() calls them: the sinks fed through an Emitter (so onOutput sees every
// result byte, also in a dry run), the report's details a PatchApplyReport or a
// PatchCreateReport.
RunReport runPatchApply(const PatchApplyJob& job, std::span<SourceFile* const> sources,
                        std::span<ByteSink* const> results, const RunCallbacks& callbacks);
RunReport runPatchCreate(const PatchCreateJob& job, std::span<SourceFile* const> sources,
                         ByteSink* result, const RunCallbacks& callbacks);

} // namespace morvane::run
