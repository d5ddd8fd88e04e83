#pragma once

// Counts over both images that the line inferences read: which byte of GOOD stands beside
// which byte of OTHER at the same address (per byte lane of a word), and per image, for each
// value, how often it stands where each address line is 1. A permutation of address lines
// moves a value's positions but keeps, line for line, how many of them have the line set: that
// is what matches the lines of the two images, whatever the values are, and a few bad bytes
// move the counts by as few.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace morvane::ops::compare {

inline constexpr unsigned kProfileParts = 4; // address lines A0..A31, a byte of them per part

class PositionProfile {
  public:
    explicit PositionProfile(unsigned lines);

    unsigned lines() const { return lines_; }
    void add(std::uint64_t address, std::span<const std::uint8_t> bytes);

    // Bytes of value v; bytes of value v where address line k is 1.
    std::uint64_t count(unsigned v) const;
    std::uint64_t high(unsigned v, unsigned k) const;

  private:
    unsigned lines_;
    unsigned parts_;
    // [part][value][address byte]
    std::vector<std::uint32_t> table_;
};

// GOOD beside OTHER at the same address: [lane of GOOD][lane of OTHER][GOOD byte][OTHER byte],
// lanes being the byte's place in its big-endian word (0: high, at the even address).
class PairTally {
  public:
    PairTally();
    // Equal-length chunks of both images at the same even address.
    void add(std::span<const std::uint8_t> good, std::span<const std::uint8_t> other);

    std::uint64_t at(unsigned goodLane, unsigned otherLane, unsigned g, unsigned o) const {
        return table_[((goodLane * 2 + otherLane) << 16) | (g << 8) | o];
    }
    // Addresses where bit j of GOOD's unit equals bit k of OTHER's, over units of 1 or 2 bytes.
    std::uint64_t agreements(unsigned unitBytes, unsigned j, unsigned k) const;
    std::uint64_t units(unsigned unitBytes) const;

  private:
    std::vector<std::uint64_t> table_;
    std::uint64_t bytes_ = 0;
};

// How often each big-endian 16-bit word occurs. Moving the address lines above A0 moves whole
// words and keeps these counts; the data lines of a 16-bit chip relabel the words.
class WordTally {
  public:
    WordTally();
    // A chunk at an even address; an odd last byte is left out.
    void add(std::span<const std::uint8_t> bytes);

    std::uint64_t count(unsigned word) const { return counts_[word]; }
    std::uint64_t words() const { return words_; }

  private:
    std::vector<std::uint32_t> counts_;
    std::uint64_t words_ = 0;
};

} // namespace morvane::ops::compare
