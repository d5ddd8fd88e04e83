// What the per-system header rules share: big-endian reads, hex text, the size check.
#include "ops/checksums/headers/header_rules.h"

#include <cstdio>

namespace morvane::ops::header_rules {

std::uint32_t readBig32(std::span<const std::uint8_t> image, std::uint64_t offset) {
    return std::uint32_t{image[offset]} << 24 | std::uint32_t{image[offset + 1]} << 16 |
           std::uint32_t{image[offset + 2]} << 8 | image[offset + 3];
}

std::uint16_t readBig16(std::span<const std::uint8_t> image, std::uint64_t offset) {
    return static_cast<std::uint16_t>(image[offset] << 8 | image[offset + 1]);
}

std::string hexText(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

void needBytes(std::span<const std::uint8_t> image, std::uint64_t needed, HeaderSystem system) {
    if (image.size() < needed) {
        throw HeaderError(HeaderError::Fault::TooSmall,
                          "the image of " + hexText(image.size()) + " bytes is too small for a " +
                              std::string(systemName(system)) + " header (" + hexText(needed) +
                              " bytes at least)");
    }
}

} // namespace morvane::ops::header_rules
