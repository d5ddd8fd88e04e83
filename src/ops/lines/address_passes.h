#pragma once

// A permutation of address lines that no bounded gather serves at once (a far move of many
// lines, all of them reversed) made in two passes through a copy of the block: the first reads
// each aligned 2^g-byte chunk of the source whole, puts its bytes in order in memory and writes
// them to the copy as 2^h runs of 2^(g−h) bytes at their places (h being the result lines from
// g up that read source lines below g); the second reads each chunk of the copy whole and
// makes the result's chunk at the same place from it in memory. Both read and write runs of at
// least 2^(g−h) bytes, and both shuffles keep 16-byte rows apart where they can, so that they go
// in register tiles.

#include "ops/lines/address_lines.h"
#include "ops/lines/bit_shuffle.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane::ops {

class AddressPasses {
  public:
    // For chunks of 2^chunkLines bytes (fewer lines than the block's), the second pass making
    // pieces of 2^pieceLines bytes (at most a chunk) at a time.
    AddressPasses(const AddressLines& address, unsigned chunkLines, unsigned pieceLines);

    unsigned chunkLines() const { return chunkLines_; }
    std::uint64_t chunkBytes() const { return std::uint64_t{1} << chunkLines_; }
    std::uint64_t runBytes() const { return std::uint64_t{1} << runLines_; }
    std::uint64_t runs() const { return chunkBytes() >> runLines_; }

    // A source chunk, in memory, into its runs one after another.
    const BitShuffle& first() const { return first_; }
    // A chunk of the copy, in memory, into the result's chunk at the same place.
    const BitShuffle& second() const { return second_; }

    // Where in the copy (from the block's start) the source byte at `offset` lies.
    std::uint64_t place(std::uint64_t offset) const;
    // Where run k of the source chunk at `chunk` (a multiple of chunkBytes()) starts in the copy.
    std::uint64_t runPlace(std::uint64_t chunk, std::uint64_t k) const {
        return place(chunk | first_.source(k << runLines_));
    }

  private:
    unsigned chunkLines_;
    unsigned runLines_ = 0;
    std::vector<unsigned> placeOf_; // the copy's line of each source line
    BitShuffle first_;
    BitShuffle second_;
};

// Whether pieces of 2^pieceLines bytes of `from`'s result can be made at once: gathered from
// bounded windows (a block held whole only where it is no larger than those), or read as runs
// of a piece or more.
bool gatherServes(const std::vector<unsigned>& from, unsigned pieceLines);

} // namespace morvane::ops
