#pragma once

// The record files' options (Intel HEX, S-records, TI-TXT), which every job takes, and the
// convert job, from texts as typed: texts in, the choices or the job value out, or the usage
// error's text, checked by the rules of cli/validators.h.
//
//   auto choices = recordChoices({.from = "ihex", .fill = "00"});
//   std::variant<JobSpec, std::string> job = convertJob({.to = "srec"});

#include "cli/validators.h"
#include "job/job_value.h"
#include "run/records/image_source.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace morvane::cli {

// Hex digits of the options' numbers.
inline constexpr int kAddressDigits = 8;  // --base, --start
inline constexpr int kSpanDigits = 16;    // --max-span
inline constexpr int kHoleFillDigits = 2; // --fill

// The texts as typed; empty: the default.
struct RecordTexts {
    std::string from{}; // auto or a format's name
    std::string to{};
    std::string style{}; // objcopy or srec_cat
    std::string base{};
    std::string fill{}; // shared with fit's --fill, where both mean the byte of what has no data
    std::string maxSpan{};
    std::string overlap{}; // error or last
    bool ignoreChecksums = false;
    bool allowTruncated = false;
    std::string recordBytes{};  // decimal
    std::string addressBytes{}; // 2, 3 or 4
    std::string start{};
    bool noStart = false;
    std::optional<std::string> header{};
    std::string eol{};      // crlf or lf
    bool keepHoles = false; // convert only
};

// The names each word option takes.
std::vector<std::string> formatChoices(bool withAuto); // --from (with auto), --to
std::vector<std::string> styleChoices();
std::vector<std::string> overlapChoices();
std::vector<std::string> addressBytesChoices();
std::vector<std::string> eolChoices();

std::variant<run::RecordChoices, std::string> recordChoices(const RecordTexts& texts);

struct ConvertTexts {
    std::string to{}; // the result's format (required)
    RangeTexts image{};
};

std::variant<JobSpec, std::string> convertJob(const ConvertTexts& texts);

} // namespace morvane::cli
