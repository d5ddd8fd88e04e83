/*
 * Reads and writes hex numbers. The readers first pass their text through hasHexDigits and only
 * then through digitsValue, which does no checking of its own; they differ in the digit limit, the
 * prefix and what bad text gives.
 */
#include "job/hex_text.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace morvane {
namespace {

constexpr int kMaxSignificantDigits = 8;
constexpr int kMaxOffsetDigits = 16;
constexpr int kBitsPerDigit = 4;
constexpr char32_t kBackspace = 8;

// Hex digits only, at least one, with at most `maxDigits` of them after the leading zeros.
bool hasHexDigits(std::string_view text, int maxDigits) {
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return hexTextDigit(c) >= 0; })) {
        return false;
    }
    // Leading zeros do not count towards the limit: "000000001F" has two significant digits. Text
    // of zeros alone has none and passes.
    const auto significant = text.find_first_not_of('0');
    return significant == std::string_view::npos ||
           text.size() - significant <= static_cast<std::size_t>(maxDigits);
}

// The text must have passed hasHexDigits: a -1 from hexTextDigit would set every bit. With at most
// 16 significant digits, only zeros are shifted out.
std::uint64_t digitsValue(std::string_view text) {
    std::uint64_t value = 0;
    for (char c : text) {
        value = value << kBitsPerDigit | static_cast<std::uint64_t>(hexTextDigit(c));
    }
    return value;
}

} // namespace

int hexTextDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isHexText(std::string_view text) {
    return hasHexDigits(text, kMaxSignificantDigits);
}

std::optional<std::uint64_t> parseHexOffset(std::string_view text) {
    if (!hasHexDigits(text, kMaxOffsetDigits)) {
        return std::nullopt;
    }
    return digitsValue(text);
}

std::optional<std::uint64_t> parseHexArgument(std::string_view text, int maxDigits) {
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
    }
    // A prefix with nothing after it leaves empty text, which is refused here.
    if (!hasHexDigits(text, std::min(maxDigits, kMaxOffsetDigits))) {
        return std::nullopt;
    }
    return digitsValue(text);
}

std::int32_t hexTextValue(std::string_view text) {
    if (!isHexText(text)) {
        return 0;
    }
    // Through the unsigned 32-bit type the bits stay as they are: "FFFFFFFF" becomes -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(digitsValue(text)));
}

std::string hexTextForm(std::uint64_t value, int minDigits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Digits come lowest first, so the padding is appended and the whole reversed: 0x1A with four
    // digits goes "A1", "A100", "001A". The loop runs once even for 0, which gives "0".
    do {
        text.push_back(kDigits[value & 0xF]);
        value >>= kBitsPerDigit;
    } while (value != 0);
    if (static_cast<int>(text.size()) < minDigits) {
        text.append(static_cast<std::size_t>(minDigits) - text.size(), '0');
    }
    std::reverse(text.begin(), text.end());
    return text;
}

bool isHexFieldKey(char32_t character) {
    // The range is tested before the cast to char, which could otherwise turn a wide character
    // such as 0x130 into '0' (0x30).
    return character == kBackspace ||
           (character < 0x80 && hexTextDigit(static_cast<char>(character)) >= 0);
}

} // namespace morvane
