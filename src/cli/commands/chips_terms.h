#pragma once

// The chip-set jobs (split, interleave, fit) from texts as typed: texts in, the job value or the
// usage error's text out, checked by the rules of cli/validators.h. The FILEs, -o and --name
// are the command line's own and checked there.
//
//   std::variant<JobSpec, std::string> job = fitJob({.size = "27C256"});

#include "cli/validators.h"
#include "job/job_value.h"

#include <cstdint>
#include <string>
#include <variant>

namespace morvane::cli {

// Hex digits of fit's --fill, a byte.
inline constexpr int kFillDigits = 2;

struct SplitTexts {
    std::string ways{};  // decimal, default 2
    std::string width{}; // 1, 2 or 4, default 1
    RangeTexts image{};
};

struct InterleaveTexts {
    std::string width{};
};

struct FitTexts {
    std::string size{}; // hex bytes or a part number (required)
    std::string fill{}; // hex byte, default FF
    bool mirror = false;
    bool crop = false;
    RangeTexts image{};
};

std::variant<JobSpec, std::string> splitJob(const SplitTexts& texts);
std::variant<JobSpec, std::string> interleaveJob(const InterleaveTexts& texts);
std::variant<JobSpec, std::string> fitJob(const FitTexts& texts);

// --size: a part number of the table, or hex bytes.
std::variant<std::uint64_t, std::string> chipSize(const std::string& text);

} // namespace morvane::cli
