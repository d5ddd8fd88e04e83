#pragma once

// The transforms a guess chooses among: each one, applied to a dump, is a guess at the image
// as its processor sees it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::ops::guess {

// One step. The local steps permute or map bytes within 4-byte groups counted from the image
// start; Deint2 and Halfswap move bytes between the two halves of the image.
enum class Step : std::uint8_t {
    Id,       // nothing
    Swap16,   // AB -> BA in every 16-bit word
    Rev32,    // ABCD -> DCBA in every 32-bit group
    Wswap32,  // ABCD -> CDAB in every 32-bit group
    Bitrev,   // the bits of every byte reversed
    Xorff,    // every byte inverted
    Deint2,   // the dump is [even chip | odd chip]: interleave its halves
    Halfswap, // swap the two halves
};

inline constexpr std::size_t kStepCount = 8;

// The id users see and type: "id", "swap16", ...
std::string_view stepId(Step step);

// A candidate: one step, or two applied in order. Only the first step may be one of the two
// that move bytes between halves, so every later step works within 4-byte groups.
struct Transform {
    Step first = Step::Id;
    Step second = Step::Id; // Id when the candidate is a single step

    bool isPair() const { return second != Step::Id; }
    bool swapsHalves() const { return first == Step::Halfswap; }
    friend bool operator==(const Transform&, const Transform&) = default;
};

// "swap16", or a pair's two ids joined by '+' in the order applied: "deint2+swap16".
std::string transformId(Transform transform);

// The candidates weighed: the eight single steps, then the common pairs.
std::span<const Transform> candidates();

// Applies a step that works within 4-byte groups to `bytes`, whose first byte is at a multiple
// of 4 in the image. A trailing part shorter than the step's unit stays as it is.
void applyLocal(Step step, std::span<std::uint8_t> bytes);

// The whole image after `transform`, and the image that `transform` would turn into `image`
// (how a test or an evaluation scrambles a right image). Deint2 and Halfswap work on the first
// 2 x (size / 2) bytes; an odd last byte stays last.
std::vector<std::uint8_t> applyTransform(Transform transform, std::span<const std::uint8_t> image);
std::vector<std::uint8_t> undoTransform(Transform transform, std::span<const std::uint8_t> image);

} // namespace morvane::ops::guess
