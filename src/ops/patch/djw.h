#pragma once

// xdelta3's static Huffman coder for VCDIFF sections (`xdelta3 -S djw`, secondary compressor 1):
// up to eight code tables, one chosen for each sector of the section, the tables' code lengths
// themselves coded. Each section stands alone.

#include <cstdint>
#include <span>
#include <vector>

namespace morvane::ops::patch {

// Decodes `packed` (the section after its size) into exactly `size` bytes; a PatchError at the
// offset in the patch (`patchAt` is where `packed` starts) when the coding is damaged, ends
// early, makes more or fewer bytes, or leaves bytes over.
std::vector<std::uint8_t> decodeDjw(std::span<const std::uint8_t> packed, std::uint64_t size,
                                    std::uint64_t patchAt, const char* section);

} // namespace morvane::ops::patch
