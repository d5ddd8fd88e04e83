/*
 * Copies slices out of the viewed bytes unchecked, so offset and length must fit.
 */
#include "ops/compare/image.h"

#include <algorithm>

namespace morvane::ops::compare {

void MemoryImage::read(std::uint64_t offset, std::span<std::uint8_t> into) {
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
}

} // namespace morvane::ops::compare
