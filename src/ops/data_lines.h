#pragma once

// Data lines: every byte (or big-endian word) of a chunk through one bit permutation and an
// XOR key, in either direction, by table lookup.

#include "job/line_map.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace morvane::ops {

class DataLines {
  public:
    // `from` is a permutation of 8 or 16 data lines (LineMap::data); `key` has as many bits.
    // From the chip a value becomes perm(value) ^ key; to the chip, perm⁻¹(value ^ key).
    DataLines(const std::vector<unsigned>& from, std::uint16_t key, LineDirection direction);

    unsigned width() const { return width_; }
    // Bytes per unit: 1 or 2. A chunk is whole units.
    std::size_t unitBytes() const { return width_ / 8; }

    // The value a unit takes.
    std::uint16_t value(std::uint16_t unit) const;

    // Transforms every unit of `chunk` in place; chunk.size() is a multiple of unitBytes().
    void apply(std::span<std::uint8_t> chunk) const;

  private:
    unsigned width_;
    std::array<std::uint8_t, 256> bytes_{};
    // Words: the result's bytes as a host-order raw value, the contribution of the first
    // (high) byte with the key folded in, and of the second.
    std::array<std::uint16_t, 256> highRaw_{};
    std::array<std::uint16_t, 256> lowRaw_{};
};

} // namespace morvane::ops
