#pragma once

// Where OTHER's content lies in GOOD: short distinctive runs of OTHER, taken at spread
// offsets, looked for in one pass over GOOD. The offset most of them agree on tells a block
// that moved (a rotated image, a part of GOOD, GOOD inside a larger read).

#include "ops/compare/image.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace morvane::ops::compare {

struct AnchorMatch {
    std::int64_t delta = 0; // GOOD's address minus OTHER's
    unsigned votes = 0;     // runs found at that offset
};

std::optional<AnchorMatch>
findAnchors(Image& good, Image& other,
            const std::function<void(std::uint64_t, std::uint64_t)>& progress);

} // namespace morvane::ops::compare
