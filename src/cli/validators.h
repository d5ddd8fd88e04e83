#pragma once

// The rules for texts as typed, one rule each: the command line's options check their values
// with them, and every face that builds a job value from typed texts (the builders of
// cli/commands/*_terms.h) checks them the same way. Plain functions, without CLI11 or argv:
//
//   if (std::string problem = hexNumberProblem(text, kOffsetDigits); !problem.empty()) ...
//
// A check returns the problem in the words that follow an option's name ("must be 1 to 16 hex
// digits, ...") or an empty text when the text is good; `named` puts the two together as the
// command line says them ("--begin: must be ...").

#include "job/block.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvane::cli {

// Byte offsets are 64-bit: up to 16 hex digits.
inline constexpr int kOffsetDigits = 16;

// 1 to `maxDigits` hex digits, 0x optional; there is no decimal form.
std::string hexNumberProblem(std::string_view text, int maxDigits);
// A decimal count from `min` to `max`: plain digits only (no sign, no leading zero).
std::string decimalInProblem(std::string_view text, std::size_t min, std::size_t max);
// A shift's bit count: plain decimal ("010" could be meant as octal and "0x3" as hex).
std::string shiftCountProblem(std::string_view text);
// A path that is given must name something: an empty one would silently mean "not given".
std::string nonEmptyPathProblem(std::string_view text);
// Bytes per chip and bus word: one of the core's widths.
std::string chipWidthProblem(std::string_view text);
// A plain decimal number of up to three digits (bytes per record).
std::string smallDecimalProblem(std::string_view text);
// One of `names`.
std::string oneOfProblem(std::string_view text, std::span<const std::string> names);

// "--begin: must be ..." for a problem found, nothing for none.
std::optional<std::string> named(std::string_view option, const std::string& problem);

// The widths of the core's table: "1, 2 or 4".
std::string chipWidthsText();

// The number of a checked hex text; nothing for an empty text.
std::optional<std::uint64_t> hexOrNothing(const std::string& text, int digits);

// The part of a FILE a job works on, as typed: --begin, and --end or --length (hex).
struct RangeTexts {
    std::string begin{};
    std::string end{};
    std::string length{};

    bool given() const { return !begin.empty() || !end.empty() || !length.empty(); }
};

// The range, or the usage error's text: each number checked, --end and --length exclusive.
std::variant<ByteRange, std::string> rangeFrom(const RangeTexts& texts);

// The one rule for the FILEs of a job that writes a result per FILE: - (standard input) alone,
// and one FILE for -o. Nothing when they go together.
std::optional<std::string> filesProblem(const std::vector<std::string>& files, bool outputGiven);

} // namespace morvane::cli
