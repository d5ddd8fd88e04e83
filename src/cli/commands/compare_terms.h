#pragma once

// The comparison jobs (compare, compare --reads, verify) from texts as typed: texts in, the job
// value or the usage error's text out.
//
//   std::variant<JobSpec, std::string> job = compareJob({.reads = true}, 3);

#include "cli/validators.h"
#include "job/job_value.h"

#include <cstddef>
#include <string>
#include <variant>

namespace morvane::cli {

struct CompareTexts {
    bool reads = false; // several reads against each other, no known-good image
    RangeTexts part{};
};

struct VerifyTexts {
    bool canProgram = false;
    RangeTexts part{};
};

// `files`: how many FILEs were given.
std::variant<JobSpec, std::string> compareJob(const CompareTexts& texts, std::size_t files);
std::variant<JobSpec, std::string> verifyJob(const VerifyTexts& texts, std::size_t files);

} // namespace morvane::cli
