#pragma once

// The patch jobs from texts as typed: texts in, the job value out. The first FILE says which:
// "apply" (PATCH... ROM, or PATCH... with the chips given apart) or "create" (ORIGINAL
// MODIFIED).
//
//   std::variant<JobSpec, std::string> job = patchJob(texts, {"apply", "hack.bps", "game.sfc"});

#include "job/job_value.h"

#include <string>
#include <variant>
#include <vector>

namespace morvane::cli {

struct PatchTexts {
    // apply
    std::string expectCrc{}; // hex, 8 digits at most
    bool keepLayout = false;
    bool noRepair = false;
    bool reverse = false;
    bool undo = false;
    std::vector<std::string> chips{}; // the chip set's FILEs, in bus order
    std::string width{};              // bytes per chip and bus word
    std::string maxWindow{};          // MiB, decimal
    std::string overlap{};            // the records' --overlap: error (default) or last
    // create
    std::string format{}; // ips, ips32, ups, bps; empty: from -o's extension, else bps
    bool linear = false;
    bool best = false;
    std::string metadata{}; // BPS metadata, as read from --meta FILE
    std::string output{};   // -o, whose extension may name the format
};

inline constexpr const char* kPatchApply = "apply";
inline constexpr const char* kPatchCreate = "create";
inline constexpr std::size_t kMaxWindowMiB = 4096;

std::variant<JobSpec, std::string> patchJob(const PatchTexts& texts,
                                            const std::vector<std::string>& files);

// The run's FILEs: the files after the mode, then the chips.
std::vector<std::string> patchSources(const PatchTexts& texts,
                                      const std::vector<std::string>& files);

} // namespace morvane::cli
