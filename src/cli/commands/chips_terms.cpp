/*
 * Turns the typed texts of split, interleave and fit into job values, or into the text of the
 * first usage error met. Texts are checked before they are converted, so the conversions can count
 * on well-formed input. The most involved part is the size of fit, which may be a part number or a
 * count in hex, and where many texts could be read as both.
 */
#include "cli/commands/chips_terms.h"

#include "cli/suggest.h"
#include "job/chip_parts.h"
#include "job/hex_text.h"

namespace morvane::cli {
namespace {

std::variant<std::size_t, std::string> widthOf(const std::string& text) {
    if (text.empty()) {
        return std::size_t{1};
    }
    if (auto problem = named("--width", chipWidthProblem(text))) {
        return *problem;
    }
    // std::stoi throws on text that is no number, so this line depends on the check above.
    return static_cast<std::size_t>(std::stoi(text));
}

std::string didYouMean(const std::optional<std::string>& match) {
    return match ? "; did you mean " + *match + "?" : std::string();
}

} // namespace

std::variant<JobSpec, std::string> splitJob(const SplitTexts& texts) {
    SplitJob job;
    // An empty text leaves the job's own default number of ways in place.
    if (!texts.ways.empty()) {
        if (auto problem = named("--ways", decimalInProblem(texts.ways, kMinWays, kMaxWays))) {
            return *problem;
        }
        job.ways = static_cast<std::size_t>(std::stoi(texts.ways));
    }
    const auto width = widthOf(texts.width);
    if (const std::string* problem = std::get_if<std::string>(&width)) {
        return *problem;
    }
    job.width = std::get<std::size_t>(width);
    auto image = rangeFrom(texts.image);
    if (const std::string* problem = std::get_if<std::string>(&image)) {
        return *problem;
    }
    job.image = std::get<ByteRange>(image);
    return job;
}

std::variant<JobSpec, std::string> interleaveJob(const InterleaveTexts& texts) {
    const auto width = widthOf(texts.width);
    if (const std::string* problem = std::get_if<std::string>(&width)) {
        return *problem;
    }
    return InterleaveJob{std::get<std::size_t>(width)};
}

std::variant<JobSpec, std::string> fitJob(const FitTexts& texts) {
    if (texts.size.empty()) {
        return std::string("fit needs --size SIZE (hex bytes or a part number such as 27C256)");
    }
    if (!texts.fill.empty()) {
        // An excluded pair is reported before the fill byte's own form is looked at.
        if (texts.mirror) {
            return std::string("--fill excludes --mirror");
        }
        if (auto problem = named("--fill", hexNumberProblem(texts.fill, kFillDigits))) {
            return *problem;
        }
    }
    auto image = rangeFrom(texts.image);
    if (const std::string* problem = std::get_if<std::string>(&image)) {
        return *problem;
    }
    const auto size = chipSize(texts.size);
    if (const std::string* error = std::get_if<std::string>(&size)) {
        return *error;
    }
    FitJob job;
    job.size = std::get<std::uint64_t>(size);
    // Two hex digits at most fit a byte, so the cast loses nothing. An empty text gives FF, while
    // a typed 00 stays 00.
    job.fill = static_cast<std::uint8_t>(hexOrNothing(texts.fill, kFillDigits).value_or(0xFF));
    job.mirror = texts.mirror;
    job.crop = texts.crop;
    job.image = std::get<ByteRange>(image);
    return job;
}

// The order of the tests matters. 27C256 consists of hex digits only, so the part table is asked
// first; otherwise it would be taken as a count of 0x27C256 bytes.
std::variant<std::uint64_t, std::string> chipSize(const std::string& text) {
    if (const ChipPart* part = findChipPart(text)) {
        return part->bytes;
    }
    // A text shaped like a part number but not in the table is refused, not quietly read as hex,
    // since a mistyped part would give a wildly wrong size.
    if (looksLikePartNumber(text)) {
        std::vector<std::string> names;
        for (const ChipPart& part : chipParts()) {
            names.emplace_back(part.name);
        }
        std::string error = "--size: unknown part number '" + text + "'" +
                            didYouMean(closestMatch(partNumberKey(text), names));
        // If the text is also valid hex, the message shows how to insist on that reading, by
        // putting 0x in front.
        if (parseHexArgument(text, kOffsetDigits)) {
            error += " (a hex size of this form needs its 0x: 0x" + text + ")";
        }
        return error;
    }
    const std::optional<std::uint64_t> bytes = parseHexArgument(text, kOffsetDigits);
    if (!bytes) {
        return "--size must be hex bytes (0x optional) or a part number such as 27C256, not '" +
               text + "'";
    }
    // Zero parses as hex but would leave a result without bytes.
    if (*bytes == 0) {
        return std::string("--size must be at least 1 byte");
    }
    return *bytes;
}

} // namespace morvane::cli
