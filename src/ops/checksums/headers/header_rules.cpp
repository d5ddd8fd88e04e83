// What the per-system header rules share: reads of the image, hex text, the size check.
#include "ops/checksums/headers/header_rules.h"

#include <algorithm>
#include <cstdio>

namespace morvane::ops::header_rules {

// The vector's size tells read how many bytes to fetch, so it is sized before the call.
std::vector<std::uint8_t> readBytes(const ImageView& image, std::uint64_t offset,
                                    std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    image.read(offset, bytes);
    return bytes;
}

bool bytesAt(const ImageView& image, std::uint64_t offset,
             std::initializer_list<std::uint8_t> bytes) {
    // Tested before reading, so a signature can be looked for in an image of any size: a short one
    // simply does not match.
    if (image.size() < offset + bytes.size()) {
        return false;
    }
    const std::vector<std::uint8_t> held = readBytes(image, offset, bytes.size());
    return std::equal(bytes.begin(), bytes.end(), held.begin());
}

// Each byte is widened to unsigned before its shift, so a first byte of 0x80 or more cannot reach
// a sign bit: 80 37 12 40 gives 0x80371240.
std::uint32_t readBig32(std::span<const std::uint8_t> image, std::uint64_t offset) {
    return std::uint32_t{image[offset]} << 24 | std::uint32_t{image[offset + 1]} << 16 |
           std::uint32_t{image[offset + 2]} << 8 | image[offset + 3];
}

// Fetches just the four bytes, so the offset within them is 0.
std::uint32_t readBig32(const ImageView& image, std::uint64_t offset) {
    return readBig32(readBytes(image, offset, 4), 0);
}

std::uint16_t readBig16(std::span<const std::uint8_t> image, std::uint64_t offset) {
    return static_cast<std::uint16_t>(image[offset] << 8 | image[offset + 1]);
}

std::string hexText(std::uint64_t value) {
    // The longest text, "0x" with 16 digits and the terminator, takes 19 characters.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

void needBytes(const ImageView& image, std::uint64_t needed, HeaderSystem system) {
    // An image of exactly the needed size passes.
    if (image.size() < needed) {
        throw HeaderError(HeaderError::Fault::TooSmall,
                          "the image of " + hexText(image.size()) + " bytes is too small for a " +
                              std::string(systemName(system)) + " header (" + hexText(needed) +
                              " bytes at least)");
    }
}

} // namespace morvane::ops::header_rules
