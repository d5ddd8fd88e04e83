#pragma once

// The views of a dump that are matched against DAT entries: the dump as it is, with a header
// stripped, after one of the guess's transforms, a half of it, padded to a power of two,
// doubled, or one byte or word lane of it (in banks), as the chips of a bus hold it.

#include "ops/guess/transform.h"
#include "ops/identify/skipper.h"

#include <cstdint>
#include <string>

namespace morvane::ops::identify {

enum class ViewKind : std::uint8_t { AsIs, Range, Half, Transform, Pad, Mirror, Lane };

struct View {
    ViewKind kind = ViewKind::AsIs;
    // Range: bytes [begin, end) of the dump after `operation` (a header stripped); `label`
    // names the header rule that found it, empty for a fixed size. Half: [begin, end) is one.
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    SkipOperation operation = SkipOperation::None;
    std::string label;
    // Transform: the whole dump after it.
    guess::Transform transform;
    // Pad: the dump, then `fill` up to `size` bytes.
    std::uint64_t size = 0;
    std::uint8_t fill = 0;
    // Lane: chip `lane` of a bus of `ways` chips, each `width` bytes of every bus word, of the
    // dump (after swap16 when `swapped`); the lane cut in `banks` equal parts, this one `bank`.
    std::uint8_t ways = 0;
    std::uint8_t width = 0;
    std::uint8_t lane = 0;
    std::uint8_t banks = 1;
    std::uint8_t bank = 0;
    bool swapped = false;

    friend bool operator==(const View&, const View&) = default;
};

// "as-is", "iNES header stripped (16)", "swap16", "first half", "padded with FF to 4194304",
// "doubled", "byte lane 1 of 2", "16-bit lane 0 of 2 after swap16, bank 1 of 2".
std::string viewName(const View& view);
// A short machine-readable id: "as-is", "strip16", "swap16", "half0", "padFF", "mirror",
// "lanes 2x1" (the lane and bank apart).
std::string viewId(const View& view);
// The view's size for a dump of `dumpSize` bytes.
std::uint64_t viewSize(const View& view, std::uint64_t dumpSize);

// The byte offset in the dump of lane byte `k` of a lane view (bank included), for a dump of
// `dumpSize` bytes.
std::uint64_t laneByteOffset(const View& view, std::uint64_t dumpSize, std::uint64_t k);

} // namespace morvane::ops::identify
