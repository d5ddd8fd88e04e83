/*
 * Turns the typed texts of a bank command line into a checked job value. bankImageText takes one
 * IMAGE apart into path, offset and switches, asking its caller whether a name exists; bankJob
 * joins those results with the option texts into a layout or a split. Errors travel as the string
 * alternative of a variant, and the first one found ends the work. Each decimal text is checked
 * before it is converted, so the order of those steps must stay.
 */
#include "cli/commands/bank_terms.h"

#include "cli/commands/chips_terms.h"
#include "job/chip_parts.h"
#include "job/hex_text.h"

#include <algorithm>
#include <cctype>

namespace morvane::cli {
namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::size_t kMaxBanks = 256;
// Digits of a size with a unit (512K, 1M): up to a million of either.
constexpr std::size_t kUnitDigits = 7;
constexpr std::string_view kMirror = ":mirror";
constexpr std::string_view kSwap = ":swap";

// The comparison is strict, so a text that is nothing but the suffix does not match and a path
// never becomes empty by stripping.
bool endsWith(const std::string& text, std::string_view end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// 512K, 1M (decimal with a unit), or hex bytes.
std::variant<std::uint64_t, std::string> chunkBytes(const std::string& text) {
    const char unit = text.empty() ? '\0' : static_cast<char>(std::toupper(text.back()));
    if ((unit == 'K' || unit == 'M') && text.size() > 1) {
        // The length is tested before the conversion, so stoull cannot overflow, and even 9999999M
        // stays far below the 64-bit limit.
        const std::string digits = text.substr(0, text.size() - 1);
        const bool decimal =
            digits.size() <= kUnitDigits && std::all_of(digits.begin(), digits.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c)) != 0;
            });
        // A zero count falls through to the hex reading, where K and M are no digits, and so ends
        // in the error text. Without a unit the digits are hex: 512K is 524288 bytes, but 512 is
        // 1298.
        if (decimal && std::stoull(digits) != 0) {
            return std::stoull(digits) * (unit == 'K' ? kKiB : kKiB * kKiB);
        }
    }
    if (const std::optional<std::uint64_t> bytes = parseHexArgument(text, kOffsetDigits);
        bytes && *bytes != 0) {
        return *bytes;
    }
    return "--chunk must be a size such as 512K or 1M, hex bytes, or 'part', not '" + text + "'";
}

} // namespace

// Works from the end: with no such files present, a.bin@4000:swap:mirror loses :mirror, then
// :swap, then @4000, leaving a.bin. The two switches may come in either order, but @HEX must stand
// before them.
BankImageText bankImageText(const std::string& text,
                            const std::function<bool(const std::string&)>& isFile) {
    BankImageText image;
    image.path = text;
    // Reads image.path anew at each call, so it tests what is left so far. Without an isFile
    // function nothing counts as existing and all suffixes come off.
    const auto named = [&] { return isFile && isFile(image.path); };
    for (bool more = true; more && !named();) {
        more = false;
        if (endsWith(image.path, kMirror)) {
            image.mirror = true;
            image.path.resize(image.path.size() - kMirror.size());
            more = true;
        } else if (endsWith(image.path, kSwap)) {
            image.swapWord = true;
            image.path.resize(image.path.size() - kSwap.size());
            more = true;
        }
    }
    // The last @ is taken, so a@b@4000 keeps a@b as its path. There must be text on both sides of
    // it, and what follows must read as hex; otherwise the @ stays in the path.
    const std::size_t at = image.path.rfind('@');
    if (!named() && at != std::string::npos && at > 0 && at + 1 < image.path.size()) {
        const std::string offset = image.path.substr(at + 1);
        if (parseHexArgument(offset, kOffsetDigits)) {
            image.offset = offset;
            image.path.resize(at);
        }
    }
    return image;
}

std::variant<JobSpec, std::string> bankJob(const BankTexts& texts,
                                           const std::vector<BankImageText>& images) {
    if (texts.size.empty()) {
        return std::string("bank needs --size SIZE (a part number such as 27C512, or hex bytes)");
    }
    const auto size = chipSize(texts.size);
    if (const std::string* error = std::get_if<std::string>(&size)) {
        return *error;
    }
    // Null when the size was given as hex bytes; the chip then counts as byte-wide.
    const ChipPart* part = findChipPart(texts.size);
    const bool wordWide = part != nullptr && part->wordWide;
    if (texts.split) {
        if (images.size() != 1) {
            return std::string("bank --split takes one IMAGE, the chip's");
        }
        if (!images.front().offset.empty() || images.front().mirror || images.front().swapWord) {
            return std::string("bank --split takes the chip's IMAGE as it is: no @OFFSET, "
                               ":mirror or :swap");
        }
        BankSplitJob job;
        job.size = std::get<std::uint64_t>(size);
        job.wordWide = wordWide;
        job.activeLow = texts.activeLow;
        if (!texts.banks.empty()) {
            // The check keeps the number within 1 to 256 before stoul reads it. Without --banks
            // the job keeps its own default.
            if (auto problem = named("--banks", decimalInProblem(texts.banks, 1, kMaxBanks))) {
                return *problem;
            }
            job.banks = static_cast<std::size_t>(std::stoul(texts.banks));
        }
        return job;
    }
    if (!texts.banks.empty()) {
        return std::string("--banks goes with --split (a layout's banks follow from its images)");
    }
    if (images.empty()) {
        return std::string("bank needs an IMAGE or more");
    }
    // Repeats the parser's exclusion, so the rule also holds for texts that did not come through
    // it.
    if (!texts.fill.empty()) {
        if (texts.mirror) {
            return std::string("--fill excludes --mirror");
        }
        if (auto problem = named("--fill", hexNumberProblem(texts.fill, kFillDigits))) {
            return *problem;
        }
    }
    BankJob job;
    job.size = std::get<std::uint64_t>(size);
    job.wordWide = wordWide;
    job.activeLow = texts.activeLow;
    job.fill = static_cast<std::uint8_t>(hexOrNothing(texts.fill, kFillDigits).value_or(0xFF));
    for (const BankImageText& image : images) {
        BankSlot slot;
        // Without @HEX the slot's offset stays unset, which is distinct from a typed offset of 0.
        if (!image.offset.empty()) {
            slot.offset = parseHexArgument(image.offset, kOffsetDigits);
        }
        // The options for all images add to an image's own suffixes; they cannot switch one off.
        slot.mirror = texts.mirror || image.mirror;
        slot.swapWord = texts.swapWord || image.swapWord;
        job.images.push_back(slot);
    }
    if (!texts.ways.empty() && !texts.chunk.empty()) {
        return std::string("--ways and --chunk exclude each other: one image is written as chips "
                           "or as chunks");
    }
    if (!texts.width.empty() && texts.ways.empty()) {
        return std::string("--width goes with --ways");
    }
    if (!texts.ways.empty()) {
        if (auto problem = named("--ways", decimalInProblem(texts.ways, kMinWays, kMaxWays))) {
            return *problem;
        }
        job.ways = static_cast<std::size_t>(std::stoul(texts.ways));
        if (!texts.width.empty()) {
            if (auto problem = named("--width", chipWidthProblem(texts.width))) {
                return *problem;
            }
            job.width = static_cast<std::size_t>(std::stoul(texts.width));
        }
    }
    // Tested before chunkBytes, which would refuse the word. It needs a size given as a part
    // number, and a part whose chunk size is not 0.
    if (texts.chunk == "part") {
        if (part == nullptr || part->chunkBytes == 0) {
            return "--chunk part: " +
                   (part == nullptr ? std::string("--size names no part")
                                    : "the " + std::string(part->name) + " has no chunk size") +
                   "; give the size (--chunk 512K)";
        }
        job.chunk = part->chunkBytes;
    } else if (!texts.chunk.empty()) {
        const auto chunk = chunkBytes(texts.chunk);
        if (const std::string* error = std::get_if<std::string>(&chunk)) {
            return *error;
        }
        job.chunk = std::get<std::uint64_t>(chunk);
    }
    return job;
}

} // namespace morvane::cli
