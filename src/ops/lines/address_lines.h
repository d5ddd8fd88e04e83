#pragma once

// Address lines: the bytes of every aligned 2^n-byte block put in the order a permutation of
// n address lines gives, result byte i being source byte from(i).
//
// When lines A0..A(r−1) stay in place, runs of 2^r bytes move together: a run of the result is
// one run of the source, which a reader can fetch with one positioned read.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace morvane::ops {

class AddressLines {
  public:
    // `from` is a permutation of 1 to 32 address lines (LineMap::address).
    explicit AddressLines(const std::vector<unsigned>& from);

    unsigned lines() const { return lines_; }
    std::uint64_t blockBytes() const { return std::uint64_t{1} << lines_; }
    // The lines from A0 up that stay in place, and the bytes that move together.
    unsigned fixedLines() const { return fixedLines_; }
    std::uint64_t runBytes() const { return std::uint64_t{1} << fixedLines_; }

    // The offset in its block of the source byte of result offset `offset` (< blockBytes()).
    std::uint64_t source(std::uint64_t offset) const {
        return parts_[0][offset & kPartMask] | parts_[1][(offset >> kPartBits) & kPartMask] |
               parts_[2][(offset >> 2 * kPartBits) & kPartMask] |
               parts_[3][(offset >> 3 * kPartBits) & kPartMask];
    }

    // How many of result lines A0..A(w−1) read source lines at w or above: a run of 2^w result
    // bytes reads from 2^linesLeaving(w) aligned 2^w-byte windows of the source.
    unsigned linesLeaving(unsigned w) const;

    // Writes the result of whole blocks: `in` and `out` are the same size, a multiple of
    // blockBytes(), and do not overlap.
    void apply(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const;

  private:
    static constexpr unsigned kPartBits = 8;
    static constexpr unsigned kParts = 4;
    static constexpr std::uint64_t kPartMask = (1u << kPartBits) - 1;

    unsigned lines_;
    unsigned fixedLines_ = 0;
    std::vector<unsigned> from_;
    // The permutation is linear over bits: the source offset is the OR of what each byte of
    // the result offset gives alone.
    std::array<std::array<std::uint32_t, 1u << kPartBits>, kParts> parts_{};
};

} // namespace morvane::ops
