#pragma once

// Headers and vector tables at the fixed places of an image: strong evidence where present,
// and the only evidence that tells whether the two halves of an image are in order.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::ops::guess {

// One finding: its weight in nats and what was found, in words. A vector table or start code
// belongs to a processor (its name as the code patterns name it, or two for ARM's vectors, which
// Thumb code has too): a reading whose code is another processor's does not count it, since
// tables of code addresses (switches' jump tables) pass a vector table's tests too.
//
// `kind` names the test that found it, so that the same test can be run on another reading of
// the same place; `aboutFill` marks the clues that look only at erased space, and `atReset` those
// found where a processor starts (its reset vector, its vector table, its first instruction).
struct Clue {
    double score;
    std::string text;
    std::array<std::string_view, 2> cpus = {};
    std::string_view kind = {};
    bool aboutFill = false;
    bool atReset = false;
};

// The layout clues of a candidate image of `size` bytes, given its first bytes `head` and its
// last bytes `tail` (as many of each as were read; the same bytes when the whole image was).
std::vector<Clue> layoutClues(std::span<const std::uint8_t> head,
                              std::span<const std::uint8_t> tail, std::uint64_t size);

} // namespace morvane::ops::guess
