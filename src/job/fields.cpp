#include "job/fields.h"

#include "job/hex_text.h"

#include <algorithm>
#include <limits>

namespace morvane {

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
