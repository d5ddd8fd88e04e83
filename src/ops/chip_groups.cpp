// The chip set's rearrangement, one loop per width so that each group is one fixed-size move.
// Two chips, the common case, get a loop of their own that the compiler unrolls and vectorises.

#include "ops/chip_groups.h"

#include <algorithm>
#include <cstring>

namespace morvane::ops {
namespace {

// Group g lands in chip g % ways at byte g / ways * W. The group count must be a multiple of the
// chip count: with 3 chips and 7 groups, the pass at g = 6 would also move groups 7 and 8, past
// the end.
template <std::size_t W>
void deal(const std::uint8_t* image, std::size_t groups, std::span<std::uint8_t* const> chips) {
    const std::size_t ways = chips.size();
    if (ways == 2) {
        std::uint8_t* const first = chips[0];
        std::uint8_t* const second = chips[1];
        for (std::size_t g = 0; g < groups; g += 2) {
            // g is even here, so g / 2 is the row: for W = 2 and g = 6, the groups at image bytes
            // 12 and 14 both go to byte 6 of their chip.
            std::memcpy(first + g / 2 * W, image + g * W, W);
            std::memcpy(second + g / 2 * W, image + (g + 1) * W, W);
        }
        return;
    }
    for (std::size_t g = 0, row = 0; g < groups; g += ways, row += W) {
        for (std::size_t k = 0; k < ways; ++k) {
            std::memcpy(chips[k] + row, image + (g + k) * W, W);
        }
    }
}

// Undoes deal with the same index arithmetic, source and destination swapped, so the two must
// change together.
template <std::size_t W>
void gather(std::span<const std::uint8_t* const> chips, std::size_t groups, std::uint8_t* image) {
    const std::size_t ways = chips.size();
    if (ways == 2) {
        const std::uint8_t* const first = chips[0];
        const std::uint8_t* const second = chips[1];
        for (std::size_t g = 0; g < groups; g += 2) {
            std::memcpy(image + g * W, first + g / 2 * W, W);
            std::memcpy(image + (g + 1) * W, second + g / 2 * W, W);
        }
        return;
    }
    for (std::size_t g = 0, row = 0; g < groups; g += ways, row += W) {
        for (std::size_t k = 0; k < ways; ++k) {
            std::memcpy(image + (g + k) * W, chips[k] + row, W);
        }
    }
}

} // namespace

bool isChipWidth(std::size_t width) {
    return std::find(std::begin(kChipWidths), std::end(kChipWidths), width) !=
           std::end(kChipWidths);
}

void dealGroups(std::span<const std::uint8_t> image, std::size_t width,
                std::span<std::uint8_t* const> chips) {
    const std::size_t groups = image.size() / width;
    switch (width) {
    case 1:
        return deal<1>(image.data(), groups, chips);
    case 2:
        return deal<2>(image.data(), groups, chips);
    // A width other than 1 and 2 moves 4 bytes a group, while groups was counted with the width
    // passed: 8 on a 64-byte image would give 8 groups and cover only 32 bytes.
    default:
        return deal<4>(image.data(), groups, chips);
    }
}

void gatherGroups(std::span<const std::uint8_t* const> chips, std::size_t width,
                  std::span<std::uint8_t> image) {
    // The image's size alone sets the count, so each chip must hold image.size() / chips.size()
    // bytes.
    const std::size_t groups = image.size() / width;
    switch (width) {
    case 1:
        return gather<1>(chips, groups, image.data());
    case 2:
        return gather<2>(chips, groups, image.data());
    default:
        return gather<4>(chips, groups, image.data());
    }
}

} // namespace morvane::ops
