#pragma once

// Chip files given together, matched as one image: their interleave, in the order given and
// the reverse, one byte or one 16-bit word from each chip in turn, looked up as a merged entry
// (a console DAT's image, a software list's data area).

#include "io/source_file.h"
#include "ops/identify/identification.h"

#include <cstdint>
#include <span>
#include <vector>

namespace morvane::run {

struct ChipSetMatch {
    std::vector<std::size_t> order; // the sources' places, in bus order
    std::size_t width = 1;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    ops::identify::Sha1Digest sha1{};
    std::vector<ops::identify::Hit> hits;
};

// The ways a chip set is tried in: two or four chips of one size.
bool isChipSetCount(std::size_t chips);
bool isChipSet(std::span<SourceFile* const> chips);

// The interleaves of `chips` (seekable, isChipSet) that are entries of the index, each
// confirmed by its SHA-1 (or MD5).
std::vector<ChipSetMatch> identifyChipSet(std::span<SourceFile* const> chips,
                                          const ops::identify::DatIndex& index);

} // namespace morvane::run
