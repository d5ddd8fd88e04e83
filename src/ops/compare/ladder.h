#pragma once

// The comparison of an image read (OTHER) with a known-good one (GOOD): the rungs tried in
// turn, each first on samples of both images and then, for the one that fits, on every byte.
//
// Identical images are read once, side by side, as fast as the reads come. Only when they
// differ are the tallies for the line inferences counted (one more pass, in memory of a few
// MiB whatever the size), and a candidate checked on every byte (one pass each).

#include "ops/compare/explanation.h"
#include "ops/compare/image.h"

#include <cstdint>
#include <functional>

namespace morvane::ops::compare {

// Bytes done of the pass under way, of `total`; may throw to stop.
using CompareProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// An explanation is taken when what remains after it is at most this many flipped bits per
// byte compared (a data line stuck is half a bit), and at most a quarter of the flips of the
// images taken as they are.
inline constexpr double kExplainedBitsPerByte = 1.0;
inline constexpr std::uint64_t kBetterThanStraight = 4;

Explanation explain(Image& good, Image& other, const CompareProgress& progress = {});

// Only the straight comparison: what remains with no explanation sought (verify).
Explanation compareStraight(Image& good, Image& other, const CompareProgress& progress = {});

} // namespace morvane::ops::compare
