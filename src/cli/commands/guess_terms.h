#pragma once

// The guess job from texts as typed: texts in, the job value out.
//
//   std::variant<JobSpec, std::string> job = guessJob({.apply = true});

#include "cli/validators.h"
#include "job/job_value.h"

#include <string>
#include <variant>

namespace morvane::cli {

struct GuessTexts {
    bool apply = false; // write the image after the winner
    RangeTexts part{};  // --begin, --end, --length
};

std::variant<JobSpec, std::string> guessJob(const GuessTexts& texts);

} // namespace morvane::cli
