// The N64 header's two check words (CRC1 at 0x10, CRC2 at 0x14): the boot code's own sum over
// the first megabyte after it, seeded and finished per boot chip (CIC).
#include "ops/checksums/headers/header_rules.h"

#include "ops/checksums/catalogue.h"
#include "ops/checksums/plain_sums.h"

#include <algorithm>
#include <bit>

namespace morvane::ops::header_rules {
namespace {

constexpr std::uint64_t kField = 0x10;
constexpr std::uint64_t kFieldBytes = 8;
// The boot code ends at 0x1000, where the summed range starts. 0x1000 plus 0x100000 gives the end
// at 0x101000, so the loop takes 0x40000 words.
constexpr std::uint64_t kBootCodeFirst = 0x40;
constexpr std::uint64_t kSummedFirst = 0x1000;
constexpr std::uint64_t kSummedEnd = 0x101000;
constexpr std::uint64_t kChip6105Table = 0x750; // 6105 mixes in the boot code's own words

struct Chip {
    std::uint32_t number;
    std::uint32_t seed;
    std::uint32_t bootCodeCrc32; // CRC-32 of the boot code, 0x40 to 0x1000
};

// 6101 and 6102 share a seed and the same final mix, so they give the same check words. Only the
// layout name tells them apart.
constexpr Chip kChips[] = {
    {6101, 0xF8CA4DDC, 0x6170A4A1}, {6102, 0xF8CA4DDC, 0x90BB6CB5}, {6103, 0xA3886759, 0x0B050EE0},
    {6105, 0xDF26F436, 0x98BC2C86}, {6106, 0x1FEA617A, 0xACC8580A},
};

const Chip* findChip(std::uint32_t number) {
    const auto it = std::find_if(std::begin(kChips), std::end(kChips),
                                 [number](const Chip& chip) { return chip.number == number; });
    return it == std::end(kChips) ? nullptr : &*it;
}

} // namespace

HeaderCheck n64Check(const ImageView& whole, std::optional<std::uint32_t> variant) {
    needBytes(whole, kSummedEnd, HeaderSystem::N64);
    // The boot code and the megabyte after it are all the rule reads.
    const std::vector<std::uint8_t> bytes = readBytes(whole, 0, kSummedEnd);
    const std::span<const std::uint8_t> image(bytes);
    const Chip* chip = nullptr;
    // A named variant selects the chip without looking at the boot code, so an image whose boot
    // code is not in the table can be checked too.
    if (variant) {
        chip = findChip(*variant);
    } else {
        const std::uint32_t crc =
            libraryCrc32(0, image.subspan(kBootCodeFirst, kSummedFirst - kBootCodeFirst));
        const auto it = std::find_if(std::begin(kChips), std::end(kChips),
                                     [crc](const Chip& each) { return each.bootCodeCrc32 == crc; });
        if (it == std::end(kChips)) {
            throw HeaderError(HeaderError::Fault::NoLayout,
                              "the boot code's CRC-32 " + upperHex(bigEndianBytes(crc, 4)) +
                                  " is no known CIC's (name it: n64-6101, n64-6102, n64-6103, "
                                  "n64-6105 or n64-6106)");
        }
        chip = &*it;
    }
    // The sums rely on unsigned 32-bit wraparound, so these types must not be widened.
    std::uint32_t t1 = chip->seed, t2 = chip->seed, t3 = chip->seed;
    std::uint32_t t4 = chip->seed, t5 = chip->seed, t6 = chip->seed;
    for (std::uint64_t i = kSummedFirst; i < kSummedEnd; i += 4) {
        const std::uint32_t d = readBig32(image, i);
        // This catches a carry out of t6 before t6 changes: 0xFFFFFFFF + 1 wraps to 0, which is
        // less than t6, so t4 counts one carry.
        if (static_cast<std::uint32_t>(t6 + d) < t6) {
            ++t4;
        }
        t6 += d;
        t3 ^= d;
        const std::uint32_t r = std::rotl(d, static_cast<int>(d & 0x1F));
        t5 += r;
        // The order of steps matters here: t6 already includes d, while the comparison uses t2 as
        // the previous word left it.
        t2 ^= t2 > d ? r : t6 ^ d;
        // For 6105 the index cycles through 0x750 to 0x84C in steps of 4, repeating every 64
        // words. The other chips use t5 with this word's r already added.
        t1 += (chip->number == 6105 ? readBig32(image, kChip6105Table + (i & 0xFF)) : t5) ^ d;
    }
    std::uint32_t crc1 = t6 ^ t4 ^ t3;
    std::uint32_t crc2 = t5 ^ t2 ^ t1;
    if (chip->number == 6103) {
        crc1 = (t6 ^ t4) + t3;
        crc2 = (t5 ^ t2) + t1;
    } else if (chip->number == 6106) {
        crc1 = t6 * t4 + t3;
        crc2 = t5 * t2 + t1;
    }
    HeaderCheck check;
    check.system = HeaderSystem::N64;
    check.layout = "CIC-" + std::to_string(chip->number);
    check.offset = kField;
    check.stored = {image.begin() + kField, image.begin() + kField + kFieldBytes};
    // CRC1 goes in the high half so that the big-endian bytes put it first, matching the stored
    // field.
    check.expected = bigEndianBytes(std::uint64_t{crc1} << 32 | crc2, kFieldBytes);
    return check;
}

} // namespace morvane::ops::header_rules
