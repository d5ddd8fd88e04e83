#pragma once

// The bytes of a buffer of 2^g bytes put in the order a permutation of its g offset bits gives,
// in memory: result byte y is buffer byte source(y). Where no byte stays in its 16-byte row,
// the work goes in 16x16-byte tiles transposed in registers, each tile's rows chosen so that
// the bit order within a row comes out right by itself; other permutations go byte by byte.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace morvane::ops {

class BitShuffle {
  public:
    // sourceOf[j]: the buffer bit that result bit j reads (a permutation of 0..g−1, g <= 32).
    explicit BitShuffle(std::vector<unsigned> sourceOf);

    unsigned lines() const { return static_cast<unsigned>(sourceOf_.size()); }
    std::uint64_t source(std::uint64_t y) const;

    // Result bytes [piece, piece + out.size()) out of the whole buffer `in`; out.size() is a
    // power of two and `piece` a multiple of it. Part `part` of `parts` writes its own share of
    // them, so that parts may run at once.
    void apply(const std::uint8_t* in, std::uint64_t piece, std::span<std::uint8_t> out,
               unsigned part = 0, unsigned parts = 1) const;
    // Whether pieces of 2^pieceLines bytes go in tiles.
    bool tiles(unsigned pieceLines) const;

  private:
    static constexpr unsigned kPartBits = 8;
    static constexpr unsigned kParts = 4;
    static constexpr std::uint64_t kPartMask = (1u << kPartBits) - 1;

    void applyBytes(const std::uint8_t* in, std::uint64_t from, std::uint64_t to,
                    std::uint8_t* out) const;
    void applyTiles(const std::uint8_t* in, std::uint64_t piece, unsigned pieceLines,
                    std::uint8_t* out, unsigned part, unsigned parts) const;

    std::vector<unsigned> sourceOf_;
    std::array<std::array<std::uint32_t, 1u << kPartBits>, kParts> parts_{};
};

} // namespace morvane::ops
