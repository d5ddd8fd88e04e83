// The Genesis, Amiga Kickstart and x86 option ROM header checksums.
#include "ops/checksums/headers/header_rules.h"

#include "ops/checksums/catalogue.h"

#include <cstdio>

namespace morvane::ops::header_rules {
namespace {

// Genesis: the big-endian word at 0x18E is the sum of the big-endian words from 0x200 on.
constexpr std::uint64_t kGenesisField = 0x18E;
constexpr std::uint64_t kGenesisSummedFrom = 0x200;
constexpr std::uint64_t kGenesisRomEnd = 0x1A4; // the last address of the ROM, big-endian

// Kickstart: the longword 24 bytes before the end makes the end-around-carry sum of all
// longwords FFFFFFFF.
constexpr std::uint64_t kKickstartFieldFromEnd = 24;

// Option ROM: byte 2 is the size in 512-byte units; all those bytes add to 0 mod 256.
constexpr std::uint64_t kOptionRomUnit = 512;
constexpr std::uint64_t kOptionRomSizeByte = 2;

} // namespace

std::vector<std::uint8_t> readBytes(const ImageView& image, std::uint64_t offset,
                                    std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    image.read(offset, bytes);
    return bytes;
}

bool bytesAt(const ImageView& image, std::uint64_t offset,
             std::initializer_list<std::uint8_t> bytes) {
    if (image.size() < offset + bytes.size()) {
        return false;
    }
    const std::vector<std::uint8_t> held = readBytes(image, offset, bytes.size());
    return std::equal(bytes.begin(), bytes.end(), held.begin());
}

std::uint32_t readBig32(std::span<const std::uint8_t> image, std::uint64_t offset) {
    return std::uint32_t{image[offset]} << 24 | std::uint32_t{image[offset + 1]} << 16 |
           std::uint32_t{image[offset + 2]} << 8 | image[offset + 3];
}

std::uint32_t readBig32(const ImageView& image, std::uint64_t offset) {
    return readBig32(readBytes(image, offset, 4), 0);
}

std::uint16_t readBig16(std::span<const std::uint8_t> image, std::uint64_t offset) {
    return static_cast<std::uint16_t>(image[offset] << 8 | image[offset + 1]);
}

std::string hexText(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

void needBytes(const ImageView& image, std::uint64_t needed, HeaderSystem system) {
    if (image.size() < needed) {
        throw HeaderError(HeaderError::Fault::TooSmall,
                          "the image of " + hexText(image.size()) + " bytes is too small for a " +
                              std::string(systemName(system)) + " header (" + hexText(needed) +
                              " bytes at least)");
    }
}

HeaderCheck genesisCheck(const ImageView& image) {
    needBytes(image, kGenesisSummedFrom, HeaderSystem::Genesis);
    std::uint32_t sum = 0;
    // An odd last byte is no word and is left out; the chunks start at even offsets.
    const std::uint64_t wordsEnd =
        kGenesisSummedFrom + ((image.size() - kGenesisSummedFrom) & ~std::uint64_t{1});
    forEachChunk(image, kGenesisSummedFrom, wordsEnd,
                 [&sum](std::uint64_t, std::span<const std::uint8_t> chunk) {
                     for (std::size_t i = 0; i < chunk.size(); i += 2) {
                         sum += readBig16(chunk, i);
                     }
                 });
    HeaderCheck check;
    check.system = HeaderSystem::Genesis;
    check.offset = kGenesisField;
    check.stored = readBytes(image, kGenesisField, 2);
    check.expected = bigEndianBytes(sum & 0xFFFF, 2);
    const std::uint64_t declaredEnd = std::uint64_t{readBig32(image, kGenesisRomEnd)} + 1;
    if (declaredEnd != image.size()) {
        check.declaredEnd = declaredEnd;
    }
    return check;
}

HeaderCheck kickstartCheck(const ImageView& image) {
    needBytes(image, kKickstartFieldFromEnd + 4, HeaderSystem::Kickstart);
    if (image.size() % 4 != 0) {
        throw HeaderError(HeaderError::Fault::TooSmall,
                          "a kickstart image is whole longwords; this one has " +
                              hexText(image.size()) + " bytes");
    }
    const std::uint64_t field = image.size() - kKickstartFieldFromEnd;
    std::uint64_t sum = 0;
    // The chunks start at multiples of 4, as the longwords do.
    forEachChunk(image, 0, image.size(),
                 [&](std::uint64_t at, std::span<const std::uint8_t> chunk) {
                     for (std::size_t i = 0; i < chunk.size(); i += 4) {
                         if (at + i != field) {
                             sum += readBig32(chunk, i);
                             if (sum > 0xFFFFFFFF) { // the carry goes back in at the bottom
                                 sum = (sum & 0xFFFFFFFF) + 1;
                             }
                         }
                     }
                 });
    HeaderCheck check;
    check.system = HeaderSystem::Kickstart;
    check.offset = field;
    check.stored = readBytes(image, field, 4);
    check.expected = bigEndianBytes(~sum & 0xFFFFFFFF, 4);
    return check;
}

HeaderCheck optionRomCheck(const ImageView& image) {
    needBytes(image, kOptionRomSizeByte + 1, HeaderSystem::OptionRom);
    const std::uint64_t declared = readBytes(image, kOptionRomSizeByte, 1)[0] * kOptionRomUnit;
    // A dump padded past the declared size is checked over the declared bytes only.
    const std::uint64_t size = declared == 0 ? image.size() : declared;
    needBytes(image, size, HeaderSystem::OptionRom);
    const std::uint64_t field = size - 1;
    std::uint32_t sum = 0;
    forEachChunk(image, 0, field, [&sum](std::uint64_t, std::span<const std::uint8_t> chunk) {
        for (const std::uint8_t byte : chunk) {
            sum += byte;
        }
    });
    HeaderCheck check;
    check.system = HeaderSystem::OptionRom;
    check.offset = field;
    check.stored = readBytes(image, field, 1);
    check.expected = {static_cast<std::uint8_t>(0 - sum)};
    return check;
}

} // namespace morvane::ops::header_rules
