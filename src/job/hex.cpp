#include "job/hex.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace morvane {
namespace {

constexpr int kMaxSignificantDigits = 8;
constexpr int kMaxOffsetDigits = 16;
constexpr int kBitsPerDigit = 4;
constexpr char32_t kBackspace = 8;

int digitValue(char c) {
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

// Hex digits only, at least one, with at most `maxDigits` of them after the leading zeros.
bool hasHexDigits(std::string_view text, int maxDigits) {
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return digitValue(c) >= 0; })) {
        return false;
    }
    const auto significant = text.find_first_not_of('0');
    return significant == std::string_view::npos ||
           text.size() - significant <= static_cast<std::size_t>(maxDigits);
}

std::uint64_t digitsValue(std::string_view text) {
    std::uint64_t value = 0;
    for (char c : text) {
        value = value << kBitsPerDigit | static_cast<std::uint64_t>(digitValue(c));
    }
    return value;
}

} // namespace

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
    if (!hasHexDigits(text, std::min(maxDigits, kMaxOffsetDigits))) {
        return std::nullopt;
    }
    return digitsValue(text);
}

std::int32_t hexTextValue(std::string_view text) {
    if (!isHexText(text)) {
        return 0;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(digitsValue(text)));
}

std::string hexTextForm(std::uint64_t value, int minDigits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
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
    return character == kBackspace ||
           (character < 0x80 && digitValue(static_cast<char>(character)) >= 0);
}

namespace field {

std::string operandText(std::string_view text, int minDigits) {
    const std::int32_t value = hexTextValue(text);
    return value == 0 ? "0" : hexTextForm(static_cast<std::uint32_t>(value), minDigits);
}

namespace {

std::uint64_t boundValue(std::string_view text) {
    return parseHexOffset(text).value_or(0);
}

constexpr std::uint64_t alignedDown(std::uint64_t offset) {
    return offset & ~(kBoundAlignment - 1);
}

} // namespace

std::uint64_t boundedBegin(std::uint64_t begin, std::uint64_t size) {
    // A file shorter than 4 bytes has no valid start; its first byte is the nearest.
    const std::uint64_t last = size >= kBoundAlignment ? size - kBoundAlignment : 0;
    return alignedDown(std::min(begin, last));
}

std::string beginText(std::string_view text, std::uint64_t size) {
    return hexTextForm(boundedBegin(boundValue(text), size));
}

std::uint64_t boundedEnd(std::uint64_t begin, std::uint64_t end, std::uint64_t size) {
    end = alignedDown(end);
    if (begin >= end) {
        // A Begin at the very top of the range cannot move past itself; the size clamp below
        // then holds End within the file all the same.
        end = begin > std::numeric_limits<std::uint64_t>::max() - kBoundAlignment
                  ? std::numeric_limits<std::uint64_t>::max()
                  : begin + kBoundAlignment;
    }
    return std::min(end, size);
}

std::string endText(std::string_view beginText, std::string_view text, std::uint64_t size) {
    return hexTextForm(boundedEnd(boundValue(beginText), boundValue(text), size));
}

} // namespace field
} // namespace morvane
