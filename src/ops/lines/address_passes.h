#pragma once

// A permutation of address lines that no bounded gather serves at once (a far move of many
// lines, all of them reversed) made in a few passes instead, each through an intermediate
// copy: every pass one that AddressGather serves with pieces of 2^pieceLines bytes, or one
// whose runs are pieces or more, so each reads a piece's worth of large windows per piece.

#include <optional>
#include <vector>

namespace morvane::ops {

// The line lists (as AddressLines takes them) of the passes in order: the first reads the
// source, each next one the copy the one before wrote, and the last writes the result
// `from` gives. Nothing when no such split is found within a few passes.
std::optional<std::vector<std::vector<unsigned>>> addressPasses(const std::vector<unsigned>& from,
                                                                unsigned pieceLines);

// Whether pieces of 2^pieceLines bytes of `from`'s result can be made at once: gathered from
// bounded windows (a block held whole only where it is no larger than those), or read as runs
// of a piece or more.
bool gatherServes(const std::vector<unsigned>& from, unsigned pieceLines);

} // namespace morvane::ops
