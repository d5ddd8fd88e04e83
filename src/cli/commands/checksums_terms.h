#pragma once

// The checksum jobs (sum, stamp, fixsum) from texts as typed: texts in, the job value or the
// usage error's text out (an unknown name with a suggestion), checked by the rules of
// cli/validators.h.
//
//   std::variant<JobSpec, std::string> job = stampJob({.algo = "crc32", .append = true});

#include "cli/validators.h"
#include "job/job_value.h"

#include <string>
#include <variant>

namespace morvane::cli {

// Hex digits of stamp's --target.
inline constexpr int kTargetDigits = 8;
// The algorithms sum reports when none are named.
inline constexpr const char* kDefaultSums = "crc32,sha1";

struct SumTexts {
    std::string algo{}; // a comma list; empty: kDefaultSums
    RangeTexts part{};
};

struct StampTexts {
    std::string algo{}; // one name (required)
    std::string at{};   // the field's offset, hex; or append
    bool append = false;
    bool bigEndian = false; // the default; given only to be refused with littleEndian
    bool littleEndian = false;
    bool balance = false;
    std::string target{}; // hex, with balance
    RangeTexts part{};
};

struct FixsumTexts {
    std::string system{}; // empty: from the content
    bool check = false;
};

std::variant<JobSpec, std::string> sumJob(const SumTexts& texts);
std::variant<JobSpec, std::string> stampJob(const StampTexts& texts);
std::variant<JobSpec, std::string> fixsumJob(const FixsumTexts& texts);

} // namespace morvane::cli
