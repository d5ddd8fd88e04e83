#pragma once

// Console and platform headers with a valid checksum of the image: the strongest evidence, since
// a checksum that holds in one order almost never holds in another.

#include "ops/guess/layout.h"

#include <cstdint>
#include <optional>
#include <span>

namespace morvane::ops::guess {

// The valid header checksum `image` carries, as a clue. `whole` is false when `image` is only
// the start of a larger image: then only the N64 header, whose checksum covers the first
// 1 MiB + 4 KiB, can be checked.
std::optional<Clue> headerClue(std::span<const std::uint8_t> image, bool whole);

} // namespace morvane::ops::guess
