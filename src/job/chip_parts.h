#pragma once

// The chips a result can be fitted to by part number: common parallel EPROMs, EEPROMs and
// flash, with their sizes in bytes (the numbers of 27Cxxx parts count kilobits).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvane {

struct ChipPart {
    std::string_view name; // upper case, without maker prefix or speed suffix
    std::uint64_t bytes;
    bool wordWide = false;        // a 16-bit part: its address lines count words
    std::uint64_t chunkBytes = 0; // burned in chunks of this size through an adapter (42-pin)
};

// Every part, in the table's order.
std::span<const ChipPart> chipParts();

// The part `text` names, in either case, also with a maker's prefix (AM27C256, M27C801,
// SST39SF010) or a speed suffix (27C256-15); nothing when the table has none.
const ChipPart* findChipPart(std::string_view text);

// What `text` comes down to for the table: upper case, the speed suffix and the maker's prefix
// taken off ("am27c256-15" -> "27C256"); for suggestions.
std::string partNumberKey(std::string_view text);

// Whether `text` is written as a part number (two digits, letters, a digit: 27C256, 29F040,
// 39SF010) rather than a hex size. Hex sizes of that form need their 0x.
bool looksLikePartNumber(std::string_view text);

} // namespace morvane
