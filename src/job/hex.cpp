#include "job/hex.h"

#include <algorithm>
#include <cctype>

namespace morvane {
namespace {

constexpr int kMaxSignificantDigits = 8;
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

} // namespace

bool isHexText(std::string_view text) {
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return digitValue(c) >= 0; })) {
        return false;
    }
    const auto significant = text.find_first_not_of('0');
    return significant == std::string_view::npos ||
           text.size() - significant <= kMaxSignificantDigits;
}

std::int32_t hexTextValue(std::string_view text) {
    if (!isHexText(text)) {
        return 0;
    }
    std::uint32_t value = 0;
    for (char c : text) {
        value = value << kBitsPerDigit | static_cast<std::uint32_t>(digitValue(c));
    }
    return static_cast<std::int32_t>(value);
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

std::int32_t boundedBegin(std::int32_t begin, std::int64_t size) {
    if (begin > size - kBoundAlignment) {
        begin = static_cast<std::int32_t>(size - kBoundAlignment);
    }
    begin &= ~(kBoundAlignment - 1);
    // A negative Begin (typed 80000000 and above, or a file shorter than 4 bytes) would put
    // the block before the file; the file's start is the nearest valid offset.
    return std::max(begin, 0);
}

std::string beginText(std::string_view text, std::int64_t size) {
    return hexTextForm(static_cast<std::uint32_t>(boundedBegin(hexTextValue(text), size)));
}

std::int32_t boundedEnd(std::int32_t begin, std::int32_t end, std::int64_t size) {
    end &= ~(kBoundAlignment - 1);
    if (begin >= end) {
        end = static_cast<std::int32_t>(static_cast<std::uint32_t>(begin) + kBoundAlignment);
    }
    if (end > size) {
        end = static_cast<std::int32_t>(size);
    }
    return end;
}

std::string endText(std::string_view beginText, std::string_view text, std::int64_t size) {
    return hexTextForm(
        static_cast<std::uint32_t>(boundedEnd(hexTextValue(beginText), hexTextValue(text), size)));
}

} // namespace field
} // namespace morvane
