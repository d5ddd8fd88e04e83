// Literal pools. Each load is decoded at every even offset (data decodes as loads too, whose
// "literals" are arbitrary words and fall evenly into both classes); a literal loaded from
// several places counts once, and so does a value held in several pools. Constants such as floats
// (3F800000) and masks (00FF0000) read as swapped in the right order too, so the clue weighs the
// lead of the small ones, not their count: kNatsPerLiteral for each small literal beyond the
// swapped ones, when they lead by kMinLead and are at least kMinRatio times as many (float-heavy
// code comes near even).

#include "ops/guess/literals.h"

#include <algorithm>
#include <vector>

namespace morvane::ops::guess {
namespace {

// In the tuning ROMs about nine in ten of the classed literals are small in the right order;
// one nat each is well below that odds' ln 9 per literal, for code with more floats or masks.
constexpr double kNatsPerLiteral = 1.0;
constexpr std::uint64_t kMinLead = 4;
constexpr std::uint64_t kMinRatio = 2;
constexpr double kLiteralCap = 25.0;
constexpr std::uint32_t kHalfFill = 0xFFFF;

std::uint32_t half(const std::uint8_t* p, bool little) {
    return little ? static_cast<std::uint32_t>(p[1]) << 8 | p[0]
                  : static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}

bool isFillHalf(std::uint32_t h) {
    return h == 0 || h == kHalfFill;
}

// The high half of a float or a double of everyday size (about 1e-3 to 1e9, either sign):
// 3F80 (1.0f), 3FF0 (1.0), 4059 (100.0). With a zero low half it reads as swapped in the right
// order and as small in the wrong one, so such a literal is classed neither way; code full of
// double constants (an interpreter's) would otherwise prove the wrong order.
bool isFloatHigh(std::uint32_t h) {
    constexpr std::uint32_t kMagnitude = 0x7FFF;
    constexpr std::uint32_t kLow = 0x3A00;
    constexpr std::uint32_t kHigh = 0x4EFF;
    return (h & kMagnitude) >= kLow && (h & kMagnitude) <= kHigh;
}

} // namespace

void LiteralTally::add(std::span<const std::uint8_t> bytes) {
    if (form_ == LiteralForm::None) {
        return;
    }
    const bool little = form_ == LiteralForm::ShLittle || form_ == LiteralForm::Thumb;
    std::vector<std::uint8_t> seen(bytes.size() / 4);
    for (std::size_t at = 0; at + 2 <= bytes.size(); at += 2) {
        const std::uint32_t op = half(bytes.data() + at, little);
        std::size_t target = 0;
        if (form_ == LiteralForm::Thumb) {
            // ldr rd, [pc, #imm8 * 4]: from the instruction's address + 4, rounded down to 4.
            if ((op & 0xF800) != 0x4800) {
                continue;
            }
            target = ((at + 4) & ~std::size_t{3}) + 4 * (op & 0xFF);
        } else {
            // mov.l @(disp8 * 4, pc), rn: from the instruction's address rounded down + 4.
            if ((op & 0xF000) != 0xD000) {
                continue;
            }
            target = (at & ~std::size_t{3}) + 4 + 4 * (op & 0xFF);
        }
        if (target + 4 > bytes.size() || seen[target / 4]) {
            continue;
        }
        seen[target / 4] = 1;
        // The literal's halves in significance order, high first.
        const std::uint32_t high = half(bytes.data() + target + (little ? 2 : 0), little);
        const std::uint32_t low = half(bytes.data() + target + (little ? 0 : 2), little);
        if ((high == 0 && isFloatHigh(low)) || (low == 0 && isFloatHigh(high))) {
            continue;
        }
        const std::uint32_t value = high << 16 | low;
        if (isFillHalf(high) && !isFillHalf(low)) {
            small_.insert(value);
        } else if (isFillHalf(low) && !isFillHalf(high)) {
            swapped_.insert(value);
        }
    }
}

LiteralFinding LiteralTally::finding() const {
    const std::uint64_t small = small_.size();
    const std::uint64_t swapped = swapped_.size();
    LiteralFinding f{small, swapped, 0};
    if (small >= swapped + kMinLead && small >= kMinRatio * swapped) {
        f.score = std::min(kNatsPerLiteral * static_cast<double>(small - swapped), kLiteralCap);
    }
    return f;
}

} // namespace morvane::ops::guess
