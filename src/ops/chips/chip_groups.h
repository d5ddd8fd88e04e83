#pragma once

// The byte rearrangement of a chip set: an image on a bus of N chips, each holding W bytes of
// every bus word, keeps in chip k the W-byte groups k, k + N, k + 2N, … of the image. With
// N = 2 and W = 1, chip 0 holds the even bytes (the high byte of each big-endian word) and
// chip 1 the odd bytes.

#include "job/job_value.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace morvane::ops {

// The chip widths a bus takes, in bytes (job/job_value.h).
using morvane::kChipWidths;

bool isChipWidth(std::size_t width);

// Deals the groups of `image` to the chips: chips[k] receives image.size() / chips.size()
// bytes. `image.size()` is a multiple of chips.size() × width.
void dealGroups(std::span<const std::uint8_t> image, std::size_t width,
                std::span<std::uint8_t* const> chips);

// The inverse: gathers the groups of the chips into `image`, chip 0 first.
void gatherGroups(std::span<const std::uint8_t* const> chips, std::size_t width,
                  std::span<std::uint8_t> image);

} // namespace morvane::ops
