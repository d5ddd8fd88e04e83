#pragma once

// Calls across the middle as a clue to which half comes first. A relative call inside one half
// reads the same whichever way the halves lie, but one from one half into the other lands on a
// function only when they lie right: swapped, its target is some other byte. A function is
// recognised as the target of calls within a half (functions are called from several places),
// so no instruction set's prologues are needed.

#include "ops/guess/code_patterns.h"

#include <cstdint>
#include <span>

namespace morvane::ops::guess {

struct CallFinding {
    std::uint64_t crossing = 0; // decoded calls from one half to the other
    std::uint64_t hits = 0;     // of which land where calls within a half land
    double score = 0;           // nats; 0 below kMinCallHits
};

// Decodes the calls of `form` in `image`, a whole candidate image.
CallFinding crossingCalls(std::span<const std::uint8_t> image, CallForm form);

} // namespace morvane::ops::guess
