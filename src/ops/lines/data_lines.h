#pragma once

// Data lines: every byte (or big-endian word) of a chunk through one bit permutation and an
// XOR key, in either direction, by table lookup: byte shuffles of nibble tables where the CPU
// has them, else 256-entry tables.

#include "job/line_map.h"
#include "ops/lines/nibble_shuffle.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace morvane::ops {

// The ways the values are looked up: the portable tables, and the byte shuffles of SSSE3 and
// AVX2. All give the same bytes.
enum class DataLinesKernel { Table, Ssse3, Avx2 };

// The kernels this CPU runs, the portable one first and the fastest last.
std::vector<DataLinesKernel> availableDataLinesKernels();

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

    // Transforms every unit of `chunk` in place, by the fastest kernel this CPU runs;
    // chunk.size() is a multiple of unitBytes().
    void apply(std::span<std::uint8_t> chunk) const { apply(chunk, kernel_); }
    // The same by `kernel`, which must be one of availableDataLinesKernels().
    void apply(std::span<std::uint8_t> chunk, DataLinesKernel kernel) const;

  private:
    void applyTables(std::uint8_t* p, std::size_t size) const;

    unsigned width_;
    DataLinesKernel kernel_;
    std::array<std::uint8_t, 256> bytes_{};
    // Words: the result's bytes as a host-order raw value, the contribution of the first
    // (high) byte with the key folded in, and of the second.
    std::array<std::uint16_t, 256> highRaw_{};
    std::array<std::uint16_t, 256> lowRaw_{};
    detail::ByteNibbles byteNibbles_;
    detail::WordNibbles wordNibbles_;
};

} // namespace morvane::ops
