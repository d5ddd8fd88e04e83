#pragma once

// The patch jobs' words: the line of an applied patch (the layout that matched, the patches,
// the overlaps and warnings), their JSON fields, and the words of overlapping patches refused.

#include "cli/report.h"
#include "job/job_value.h"
#include "run/patch_run.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace morvane::cli {

// "game.v64: without the 512-byte header + swap16 (z64 order) matched; hack.bps applied (...)",
// with the overlaps and warnings on lines of their own.
std::string patchLine(const PatchApplyJob& job, const Outcome& outcome);
// The fields of an applied patch's result: the ROM, each patch's facts, the layouts tried, the
// overlaps and conflicts.
void addPatchApplyFields(const PatchApplyJob& job, const Outcome& outcome,
                         nlohmann::ordered_json& object);

// What patch create reported of the patch it made.
const run::PatchCreateReport& createReportOf(const Outcome& outcome);
void addPatchCreateFields(const Outcome& outcome, nlohmann::ordered_json& object);

// Patches refused for writing one byte with different values, each conflict on a line.
std::string patchConflictText(const run::PatchConflictError& conflict);

} // namespace morvane::cli
