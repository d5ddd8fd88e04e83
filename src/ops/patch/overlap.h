#pragma once

// Several patches applied in order: the bytes that more than one of them wrote. Two patches
// writing a byte to the same value overlap harmlessly; to different values they conflict,
// and the later one wins if the run goes on.

#include "ops/patch/byte_io.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace morvane::ops::patch {

struct PatchChanges {
    std::vector<Span64> ranges; // sorted, merged
    bool resized = false;       // a copying format that changed the size: offsets incomparable
};

struct Conflict {
    Span64 range;
    std::size_t earlier = 0; // patch indices, in the order applied
    std::size_t later = 0;
    std::vector<std::uint8_t> earlierValues; // the first kShownValueBytes of each
    std::vector<std::uint8_t> laterValues;
    bool incomparable = false; // the later patch moved the bytes: no range or values
};

struct OverlapReport {
    std::uint64_t sameBytes = 0;     // written twice with one value
    std::uint64_t conflictBytes = 0; // written twice with different values
    std::vector<Conflict> conflicts; // at most kMaxConflictsShown
};

inline constexpr std::size_t kShownValueBytes = 16;
inline constexpr std::size_t kMaxConflictsShown = 100;

// `valueOf(k, offset, into)` reads the result after patch k.
using ValueReader =
    std::function<void(std::size_t patch, std::uint64_t offset, std::span<std::uint8_t> into)>;

OverlapReport findOverlaps(std::span<const PatchChanges> patches, const ValueReader& valueOf);

} // namespace morvane::ops::patch
