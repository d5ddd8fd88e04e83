#pragma once

// Result bytes of a block larger than memory holds at once, a piece at a time: an aligned
// 2^p-byte piece of the result reads its bytes from 2^m aligned 2^w-byte windows of the source,
// which a reader fetches whole into one buffer (a few large reads), and the piece is then
// gathered from that buffer in memory, however small the runs that move.

#include "ops/lines/address_lines.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace morvane::ops {

class AddressGather {
  public:
    // The buffer holds at most 2^(p + kSpareLines) bytes: what it reads is at most 2^kSpareLines
    // times the piece.
    static constexpr unsigned kSpareLines = 2;
    // Windows are at least this large (or the piece's size, if smaller), so reads stay large.
    static constexpr unsigned kMinWindowLines = 12;
    // A block of up to 2^kWholeBlockSpareLines pieces whose pieces no window size serves is
    // held whole instead (64 MiB for pieces of 4 MiB): one window, read once for all its pieces.
    static constexpr unsigned kWholeBlockSpareLines = 4;

    // A plan for pieces of 2^pieceLines bytes (fewer lines than the block's), or nothing when
    // every window size would read too much and the block is too large to hold whole.
    static std::optional<AddressGather> plan(const AddressLines& address, unsigned pieceLines);

    unsigned pieceLines() const { return pieceLines_; }
    std::uint64_t pieceBytes() const { return std::uint64_t{1} << pieceLines_; }
    std::uint64_t windowBytes() const { return std::uint64_t{1} << windowLines_; }
    std::size_t windows() const { return std::size_t{1} << high_.size(); }
    std::size_t bufferBytes() const { return windows() << windowLines_; }

    // The offset of window k's first source byte for the piece at offset `piece` (a multiple of
    // pieceBytes()); the buffer holds window k at k * windowBytes(). Pieces whose window 0 is
    // the same read the same windows.
    std::uint64_t windowSource(std::uint64_t piece, std::size_t k) const;

    // Result bytes [from, from + out.size()) of that piece (from its start) out of the buffer.
    void apply(std::uint64_t piece, std::span<const std::uint8_t> buffer, std::uint64_t from,
               std::span<std::uint8_t> out) const;

    // Whether a whole piece can be made in two halves at once (applyHalf), each writing its own
    // bytes of it: where single bytes move, the work is in memory alone.
    bool splits() const { return !tileOut_.empty() && tileRest_ != 0; }
    // Half `half` (0 or 1) of the whole piece `out` (pieceBytes() long).
    void applyHalf(std::uint64_t piece, std::span<const std::uint8_t> buffer, unsigned half,
                   std::span<std::uint8_t> out) const;

  private:
    AddressGather(const AddressLines& address, unsigned pieceLines, unsigned windowLines);

    static constexpr unsigned kPartBits = 8;
    static constexpr unsigned kParts = 4;
    static constexpr std::uint64_t kPartMask = (1u << kPartBits) - 1;

    // Where in the buffer result offset x of a piece lies, but for the piece's fixed bits.
    std::uint64_t inBuffer(std::uint64_t x) const {
        return parts_[0][x & kPartMask] | parts_[1][(x >> kPartBits) & kPartMask] |
               parts_[2][(x >> 2 * kPartBits) & kPartMask] |
               parts_[3][(x >> 3 * kPartBits) & kPartMask];
    }

    // A whole piece of single bytes, tile by tile (see tileOut_).
    // The tiles whose choosing lines are `rest` and any subset of `free`.
    void applyTiles(const std::uint8_t* in, std::uint64_t fixed, std::uint8_t* out,
                    std::uint64_t free, std::uint64_t rest) const;
    std::uint64_t fixedBits(std::uint64_t piece) const;

    const AddressLines* address_;
    unsigned pieceLines_;
    unsigned windowLines_;
    std::vector<unsigned> high_; // the source lines at or above the window that a piece varies
    std::array<std::array<std::uint32_t, 1u << kPartBits>, kParts> parts_{};
    // Where single bytes move, a piece is made in tiles: the result offsets that vary the lowest
    // result lines and the lines that read the lowest buffer lines, so that each tile writes and
    // reads a few cache lines whole, however far apart the bytes move. tileOut_[k] and
    // tileIn_[k]: the k-th offset of a tile in the result and in the buffer; tileRest_: the
    // result lines that choose the tile.
    std::vector<std::uint32_t> tileOut_;
    std::vector<std::uint32_t> tileIn_;
    std::uint64_t tileRest_ = 0;
};

} // namespace morvane::ops
