#pragma once

// The identify job from texts as typed: texts in, the job value out. With no DAT named, the
// folders of MORVANE_DAT_PATH are taken.
//
//   std::variant<JobSpec, std::string> job = identifyJob({.dats = {"dats/"}});

#include "job/job_value.h"

#include <string>
#include <variant>
#include <vector>

namespace morvane::cli {

struct IdentifyTexts {
    std::vector<std::string> dats; // --dat, in order
    bool apply = false;
    bool nameFromDat = false;
    bool all = false;
    std::string nearSet;
};

std::variant<JobSpec, std::string> identifyJob(const IdentifyTexts& texts);

} // namespace morvane::cli
