#include "cli/validators.h"

#include "job/hex_text.h"
#include "job/job_value.h"
#include "ops/words/ops.h"
#include "run/results.h"

#include <algorithm>
#include <limits>

namespace morvane::cli {
namespace {

// The most digits a decimal count takes (--ways, up to the core's limit).
constexpr std::size_t kCountDigits = 4;
constexpr std::size_t kShiftDigits = 2;
constexpr std::size_t kSmallDecimalDigits = 3;

bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "'text'"
std::string quoted(std::string_view text) {
    std::string out(1, '\'');
    out.append(text);
    out.push_back('\'');
    return out;
}

} // namespace

std::string hexNumberProblem(std::string_view text, int maxDigits) {
    return parseHexArgument(std::string(text), maxDigits)
               ? std::string()
               : "must be 1 to " + std::to_string(maxDigits) +
                     " hex digits, 0x optional (there is no decimal form), not " + quoted(text);
}

std::string decimalInProblem(std::string_view text, std::size_t min, std::size_t max) {
    const bool plain = !text.empty() && text.size() <= kCountDigits &&
                       (text[0] != '0' || text.size() == 1) && allDigits(text);
    const long value = plain ? std::stol(std::string(text)) : -1;
    return value >= static_cast<long>(min) && value <= static_cast<long>(max)
               ? std::string()
               : "must be a decimal number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not " + quoted(text);
}

std::string shiftCountProblem(std::string_view text) {
    const bool plain = !text.empty() && text.size() <= kShiftDigits && text[0] >= '1' &&
                       text[0] <= '9' && allDigits(text);
    const int value = plain ? std::stoi(std::string(text)) : 0;
    return value >= ops::kMinShift && value <= ops::kMaxShift
               ? std::string()
               : "must be a decimal number from " + std::to_string(ops::kMinShift) + " to " +
                     std::to_string(ops::kMaxShift) + ", not " + quoted(text);
}

std::string nonEmptyPathProblem(std::string_view text) {
    return text.empty() ? "must name a path, not be empty" : std::string();
}

std::string chipWidthProblem(std::string_view text) {
    for (const std::size_t width : kChipWidths) {
        if (text == std::to_string(width)) {
            return {};
        }
    }
    return "must be " + chipWidthsText() + " (bytes per chip and bus word), not " + quoted(text);
}

std::string smallDecimalProblem(std::string_view text) {
    const bool plain = !text.empty() && text.size() <= kSmallDecimalDigits && allDigits(text);
    return plain ? std::string() : "must be a decimal number, not " + quoted(text);
}

std::string oneOfProblem(std::string_view text, std::span<const std::string> names) {
    if (std::find(names.begin(), names.end(), text) != names.end()) {
        return {};
    }
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ", ") + name;
    }
    return "must be one of " + list + ", not " + quoted(text);
}

std::optional<std::string> named(std::string_view option, const std::string& problem) {
    if (problem.empty()) {
        return std::nullopt;
    }
    return std::string(option) + ": " + problem;
}

std::string chipWidthsText() {
    std::string text;
    const std::size_t count = std::size(kChipWidths);
    for (std::size_t i = 0; i < count; ++i) {
        text += (i == 0 ? "" : i + 1 == count ? " or " : ", ") + std::to_string(kChipWidths[i]);
    }
    return text;
}

std::optional<std::uint64_t> hexOrNothing(const std::string& text, int digits) {
    return text.empty() ? std::nullopt : parseHexArgument(text, digits);
}

std::variant<ByteRange, std::string> rangeFrom(const RangeTexts& texts) {
    const std::pair<const char*, const std::string*> numbers[] = {
        {"--begin", &texts.begin}, {"--end", &texts.end}, {"--length", &texts.length}};
    for (const auto& [option, text] : numbers) {
        if (!text->empty()) {
            if (auto problem = named(option, hexNumberProblem(*text, kOffsetDigits))) {
                return *problem;
            }
        }
    }
    if (!texts.end.empty() && !texts.length.empty()) {
        return std::string("--end and --length exclude each other");
    }
    ByteRange range;
    range.begin = hexOrNothing(texts.begin, kOffsetDigits).value_or(0);
    range.end = hexOrNothing(texts.end, kOffsetDigits);
    if (const auto length = hexOrNothing(texts.length, kOffsetDigits)) {
        // A block past the largest offset reaches the end of the file anyway.
        constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
        range.end = *length > kLargest - range.begin ? kLargest : range.begin + *length;
    }
    return range;
}

std::optional<std::string> filesProblem(const std::vector<std::string>& files, bool outputGiven) {
    const bool standardInput =
        std::find(files.begin(), files.end(), run::kStandardStream) != files.end();
    if (files.size() > 1 && standardInput) {
        return "- (standard input) must be the only FILE";
    }
    if (outputGiven && files.size() > 1) {
        return "-o names the result of one FILE; for several, use --out DIR";
    }
    return std::nullopt;
}

} // namespace morvane::cli
