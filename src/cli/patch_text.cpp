#include "cli/patch_text.h"

#include "cli/stream_names.h"
#include "io/paths.h"
#include "job/file_name.h"
#include "job/hex_text.h"
#include "ops/checksums/catalogue.h"
#include "run/results.h"

#include <nlohmann/json.hpp>

#include <any>

namespace morvane::cli {
namespace {

using Json = nlohmann::ordered_json;

const run::PatchApplyReport& patchReportOf(const Outcome& outcome) {
    return std::any_cast<const run::PatchApplyReport&>(outcome.report.details);
}

std::string crcHex(std::uint32_t crc) {
    return ops::patch::crcText(crc);
}

std::string valuesHex(const std::vector<std::uint8_t>& bytes) {
    return ops::upperHex(bytes);
}

// The ROM of a patch run: the FILE after the patches, or the chips joined.
std::string patchRom(const PatchApplyJob& job, const Outcome& outcome) {
    if (job.chips == 0) {
        return sourceName(outcome.sources.at(job.patches));
    }
    std::string chips;
    for (std::size_t k = job.patches; k < outcome.sources.size(); ++k) {
        chips += (chips.empty() ? "" : " + ") + sourceName(outcome.sources[k]);
    }
    return chips;
}

std::string patchNames(const run::PatchApplyReport& report) {
    std::string names;
    for (const run::PatchApplied& applied : report.patches) {
        names += (names.empty() ? "" : ", ") + sourceName(applied.path);
    }
    return names;
}

} // namespace

const run::PatchCreateReport& createReportOf(const Outcome& outcome) {
    return std::any_cast<const run::PatchCreateReport&>(outcome.report.details);
}

// "game.v64: without the 512-byte header + swap16 (z64 order) matched; hack.bps applied",
// with the warnings and the overlaps on lines of their own.
std::string patchLine(const PatchApplyJob& job, const Outcome& outcome) {
    const run::PatchApplyReport& report = patchReportOf(outcome);
    std::string line = patchRom(job, outcome) + ": ";
    if (!report.view.asIs()) {
        line += report.viewText + " matched (CRC-32 " + crcHex(report.viewCrc.value_or(0)) + "); ";
    } else if (report.sourceChecked) {
        line += "as is (CRC-32 " + crcHex(report.viewCrc.value_or(0)) + "); ";
    }
    line += patchNames(report) + " applied";
    if (report.keptLayout) {
        line += ", the result put back into the ROM's layout";
    } else if (!report.resultOrder.empty()) {
        line += ", the result in " + report.resultOrder + " order";
    }
    line += " (" + bytesText(report.bytes) + ", CRC-32 " + crcHex(report.crc32) + ")";
    if (report.overlaps.sameBytes + report.overlaps.conflictBytes > 0) {
        line += "\n  overlaps: " + std::to_string(report.overlaps.sameBytes) +
                " bytes written twice with one value, " +
                std::to_string(report.overlaps.conflictBytes) +
                " with different values (the later patch won)";
    }
    for (const std::string& warning : report.warnings) {
        line += "\n  warning: " + warning;
    }
    // The name keeps the ROM's extension; an emulator that goes by it would misread the order.
    const std::string& result = outcome.result;
    const std::string_view extension = nameExtension(fileNamePart(result));
    if (!report.resultOrder.empty() && !extension.empty() && extension != report.resultOrder &&
        result != run::kStandardStream) {
        line += "\n  warning: the result holds the " + report.resultOrder + " order under a ." +
                std::string(extension) + " name; rename it or use --keep-layout";
    }
    return line;
}

void addPatchApplyFields(const PatchApplyJob& job, const Outcome& outcome, Json& object) {
    const run::PatchApplyReport& report = patchReportOf(outcome);
    Json patches = Json::array();
    for (const run::PatchApplied& applied : report.patches) {
        const ops::patch::PatchFacts& facts = applied.facts;
        Json entry = Json::object();
        entry["path"] = applied.path;
        entry["format"] = std::string(ops::patch::formatId(facts.format));
        if (facts.sourceSize) {
            entry["source_size"] = *facts.sourceSize;
        }
        if (facts.sourceCrc) {
            entry["source_crc32"] = crcHex(*facts.sourceCrc);
        }
        if (facts.targetSize) {
            entry["target_size"] = *facts.targetSize;
        }
        if (facts.targetCrc) {
            entry["target_crc32"] = crcHex(*facts.targetCrc);
        }
        if (!facts.metadata.empty()) {
            entry["metadata"] = facts.metadata;
        }
        if (!facts.description.empty()) {
            entry["description"] = facts.description;
        }
        entry["actions"] = applied.result.actions;
        if (facts.format == ops::patch::Format::Vcdiff) {
            entry["appheader"] = facts.appHeader;
            entry["secondary"] = facts.secondary == ops::patch::Secondary::Lzma  ? "lzma"
                                 : facts.secondary == ops::patch::Secondary::Djw ? "djw"
                                 : facts.secondary == ops::patch::Secondary::Fgk ? "fgk"
                                                                                 : "none";
            entry["windows"] = applied.result.windows;
            entry["adler32"] = applied.result.adler32;
        }
        patches.push_back(entry);
    }
    object["rom"] = patchRom(job, outcome);
    object["patches"] = patches;
    object["checked_against"] = report.wantedFrom.empty() ? Json() : Json(report.wantedFrom);
    object["view"] = report.viewId;
    if (report.viewCrc) {
        object["view_crc32"] = crcHex(*report.viewCrc);
    }
    Json tried = Json::array();
    for (const ops::patch::ViewTried& view : report.tried) {
        tried.push_back({{"view", ops::patch::viewId(view.view)},
                         {"size", view.size},
                         {"crc32", crcHex(view.crc32)}});
    }
    object["views_tried"] = tried;
    object["keep_layout"] = report.keptLayout;
    if (!report.resultOrder.empty()) {
        object["order"] = report.resultOrder;
    }
    object["overlaps_same"] = report.overlaps.sameBytes;
    Json conflicts = Json::array();
    for (const ops::patch::Conflict& conflict : report.overlaps.conflicts) {
        Json entry = Json::object();
        if (!conflict.incomparable) {
            entry["begin"] = conflict.range.begin;
            entry["end"] = conflict.range.end;
        }
        entry["patches"] = {report.patches[conflict.earlier].path,
                            report.patches[conflict.later].path};
        entry["values"] = {valuesHex(conflict.earlierValues), valuesHex(conflict.laterValues)};
        entry["winner"] = report.patches[conflict.later].path;
        conflicts.push_back(entry);
    }
    object["conflicts"] = conflicts;
    object["grown"] = report.patches.back().result.grown;
    object["warnings"] = report.warnings;
}

void addPatchCreateFields(const Outcome& outcome, Json& object) {
    const run::PatchCreateReport& created = createReportOf(outcome);
    object["format"] = created.format;
    object["original_bytes"] = created.originalBytes;
    object["modified_bytes"] = created.modifiedBytes;
    object["modified_crc32"] = crcHex(created.modifiedCrc);
    object["records"] = created.result.records;
    object["bytes"] = created.result.bytes;
}

std::string patchConflictText(const run::PatchConflictError& conflict) {
    std::string text = std::string(conflict.what()) + "; --overlap last lets the later one win:";
    for (const ops::patch::Conflict& c : conflict.report.conflicts) {
        const std::string& earlier = conflict.patches[c.earlier];
        const std::string& later = conflict.patches[c.later];
        if (c.incomparable) {
            text += "\n  " + sourceName(later) + " moves bytes (its size differs from " +
                    sourceName(earlier) + "'s result): offsets cannot be compared";
            continue;
        }
        text += "\n  0x" + hexTextForm(c.range.begin) + "-0x" + hexTextForm(c.range.end - 1) +
                ": " + sourceName(earlier) + " wrote " + valuesHex(c.earlierValues) + ", " +
                sourceName(later) + " " + valuesHex(c.laterValues);
    }
    return text;
}

} // namespace morvane::cli
