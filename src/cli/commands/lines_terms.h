#pragma once

// The lines job from texts as typed: texts in, the job value or the usage error's text out (the
// fault in the option it is in, and how to write it).
//
//   std::variant<JobSpec, std::string> job = linesJob({.swaps = {"A14,A15"}});

#include "cli/validators.h"
#include "job/job_value.h"

#include <string>
#include <variant>
#include <vector>

namespace morvane::cli {

// Hex digits of --xor: as many as the data lines take.
inline constexpr int kByteKeyDigits = 2;
inline constexpr int kWordKeyDigits = 4;

struct LinesTexts {
    std::string dataBits{};    // LIST, top line first
    std::string addressBits{}; // LIST
    std::vector<std::string> swaps{};
    std::vector<std::string> wirings{};
    std::string xorKey{}; // hex
    bool toChip = false;
    bool words = false; // 16 data lines
    bool verify = false;
    RangeTexts block{};
};

std::variant<JobSpec, std::string> linesJob(const LinesTexts& texts);

} // namespace morvane::cli
