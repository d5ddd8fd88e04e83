/*
 * Turns a line permutation into lookup tables once, so that copying a block takes four table reads
 * per run instead of a loop over its lines.
 */
#include "ops/lines/address_lines.h"

#include "job/line_map.h"

#include <cstring>

namespace morvane::ops {

AddressLines::AddressLines(const std::vector<unsigned>& from)
    : lines_(static_cast<unsigned>(from.size())), from_(from) {
    while (fixedLines_ < lines_ && from[fixedLines_] == fixedLines_) {
        ++fixedLines_;
    }
    // The permutation padded to the 32 lines the tables cover: the lines above n stay.
    std::vector<unsigned> all(kParts * kPartBits);
    for (unsigned k = 0; k < all.size(); ++k) {
        all[k] = k < lines_ ? from[k] : k;
    }
    for (unsigned part = 0; part < kParts; ++part) {
        for (std::uint64_t b = 0; b <= kPartMask; ++b) {
            parts_[part][b] =
                static_cast<std::uint32_t>(applyPermutation(all, b << (part * kPartBits)));
        }
    }
}

// Counts the opposite crossing, result lines from w up that read below w: in a permutation both
// counts are equal.
unsigned AddressLines::linesLeaving(unsigned w) const {
    unsigned count = 0;
    for (unsigned t = w; t < lines_; ++t) {
        count += from_[t] < w ? 1 : 0;
    }
    return count;
}

void AddressLines::apply(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const {
    const std::uint64_t block = blockBytes();
    const std::uint64_t run = runBytes();
    for (std::uint64_t base = 0; base < out.size(); base += block) {
        const std::uint8_t* const from = in.data() + base;
        std::uint8_t* const to = out.data() + base;
        if (run == 1) {
            for (std::uint64_t i = 0; i < block; ++i) {
                to[i] = from[source(i)];
            }
            continue;
        }
        // Offsets within a run map to themselves, so the source of its first byte places the whole
        // run.
        for (std::uint64_t i = 0; i < block; i += run) {
            std::memcpy(to + i, from + source(i), run);
        }
    }
}

} // namespace morvane::ops
