// Header clues from the checksum rules (ops/header_checksums.h). The weights are about the bits
// a valid header fixes: a signature and a 16-bit sum (Genesis, SNES: checksum and complement),
// a signature and a 32-bit sum (Kickstart), a signature and two 32-bit CRCs (N64). An option
// ROM's byte sum is 8 bits and unchanged by every byte permutation, so it weighs least.

#include "ops/guess/headers.h"

#include "ops/checksums/headers/header_checksums.h"

#include <array>
#include <cstdio>
#include <string>

namespace morvane::ops::guess {
namespace {

struct HeaderWeight {
    HeaderSystem system;
    const char* name;
    double nats;
};
constexpr std::array<HeaderWeight, 5> kWeights = {{
    {HeaderSystem::Genesis, "Genesis", 40.0},
    {HeaderSystem::Snes, "SNES", 40.0},
    {HeaderSystem::Kickstart, "Kickstart", 60.0},
    {HeaderSystem::OptionRom, "x86 option ROM", 20.0},
    {HeaderSystem::N64, "N64", 80.0},
}};

} // namespace

std::optional<Clue> headerClue(std::span<const std::uint8_t> image, bool whole) {
    const std::optional<HeaderCheck> check =
        whole ? anyValidHeader(image) : validHeader(image, HeaderSystem::N64);
    if (!check) {
        return std::nullopt;
    }
    for (const HeaderWeight& w : kWeights) {
        if (w.system == check->system) {
            char offset[24];
            std::snprintf(offset, sizeof offset, "%llX",
                          static_cast<unsigned long long>(check->offset));
            return Clue{w.nats, std::string(w.name) + " header" +
                                    (check->layout.empty() ? "" : " (" + check->layout + ")") +
                                    " with a valid checksum at " + offset};
        }
    }
    return std::nullopt;
}

} // namespace morvane::ops::guess
