#pragma once

// The line permutations that would explain OTHER as a scrambled GOOD, inferred from the tallies
// (tallies.h). Each answer is a hypothesis: the caller checks it on the images themselves.
//
// Both answers are in the terms of the lines job from the chip, OTHER being the dump and GOOD
// what the board sees: bit j of GOOD's value is bit from[j] of OTHER's, XOR bit j of the key;
// for addresses, GOOD's byte at i is OTHER's byte at the address whose line k is line from[k]
// of i, XOR bit k of the mask (a mask is an inverted line, which the lines job has no word for:
// the caller names it as a byte-order step, when it is one).

#include "ops/compare/tallies.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace morvane::ops::compare {

struct DataFit {
    unsigned width = 8;
    std::vector<unsigned> from;
    std::uint16_t key = 0;
    double agreement = 0;       // the weakest line's share of units that agree
    std::uint64_t distance = 0; // from the words' counts: counts that disagree, summed
};

// From the values standing at the same addresses: every line of GOOD must agree with one line
// of OTHER, or its inverse, at no less than `minAgreement` of the units.
std::optional<DataFit> inferDataLines(const PairTally& pairs, unsigned unitBytes,
                                      double minAgreement);

// Where the addresses have moved too: each value paired with the one whose count and counts per
// address line (sorted, as the lines have moved) are nearest in the other image, and the lines
// read off the pairs. Bytes only.
std::optional<DataFit> inferDataFromProfiles(const PositionProfile& good,
                                             const PositionProfile& other);

// The 16 data lines of words whose addresses have moved (A0 staying): each line paired with
// the one whose count of 1s and agreements with every other line (sorted, as the lines have
// moved; each folded, as a line may be inverted) are nearest in the other image.
std::optional<DataFit> inferWordDataFromCounts(const WordTally& good, const WordTally& other);

struct AddressFit {
    std::vector<unsigned> from;
    std::uint64_t mask = 0;
    std::uint64_t distance = 0; // counts that disagree, summed over the lines (0: exact)
};

// `toOther` maps a GOOD byte to the OTHER byte it becomes (the identity where values stay).
std::optional<AddressFit> inferAddressLines(const PositionProfile& good,
                                            const PositionProfile& other,
                                            const std::array<std::uint8_t, 256>& toOther);

} // namespace morvane::ops::compare
