// The candidate transforms and the local steps on sampled bytes.

#include "ops/guess/transform.h"

#include <algorithm>
#include <array>
#include <utility>

namespace morvane::ops::guess {
namespace {

constexpr std::array<std::string_view, kStepCount> kStepIds = {
    "id", "swap16", "rev32", "wswap32", "bitrev", "xorff", "deint2", "halfswap"};

// The singles, then the pairs that real mistakes make: the chips of a 16-bit bus in the wrong
// order (deint2+swap16), data lines reversed or inverted on a byte-swapped read, and a banked
// 16-bit image with its halves swapped too.
constexpr std::array<Transform, 14> kCandidates = {{
    {Step::Id},
    {Step::Swap16},
    {Step::Rev32},
    {Step::Wswap32},
    {Step::Bitrev},
    {Step::Xorff},
    {Step::Deint2},
    {Step::Halfswap},
    {Step::Deint2, Step::Swap16},
    {Step::Bitrev, Step::Swap16},
    {Step::Xorff, Step::Swap16},
    {Step::Bitrev, Step::Rev32},
    {Step::Xorff, Step::Rev32},
    {Step::Halfswap, Step::Swap16},
}};

constexpr std::array<std::uint8_t, 256> makeBitReversal() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned r = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            r |= ((v >> bit) & 1U) << (7 - bit);
        }
        table[v] = static_cast<std::uint8_t>(r);
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> kBitReversal = makeBitReversal();

} // namespace

std::string_view stepId(Step step) {
    return kStepIds[static_cast<std::size_t>(step)];
}

std::string transformId(Transform transform) {
    std::string id(stepId(transform.first));
    if (transform.isPair()) {
        id += '+';
        id += stepId(transform.second);
    }
    return id;
}

std::span<const Transform> candidates() {
    return kCandidates;
}

void applyLocal(Step step, std::span<std::uint8_t> bytes) {
    const std::size_t pairs = bytes.size() / 2 * 2;
    const std::size_t groups = bytes.size() / 4 * 4;
    switch (step) {
    case Step::Swap16:
        for (std::size_t i = 0; i < pairs; i += 2) {
            std::swap(bytes[i], bytes[i + 1]);
        }
        break;
    case Step::Rev32:
        for (std::size_t i = 0; i < groups; i += 4) {
            std::swap(bytes[i], bytes[i + 3]);
            std::swap(bytes[i + 1], bytes[i + 2]);
        }
        break;
    case Step::Wswap32:
        for (std::size_t i = 0; i < groups; i += 4) {
            std::swap(bytes[i], bytes[i + 2]);
            std::swap(bytes[i + 1], bytes[i + 3]);
        }
        break;
    case Step::Bitrev:
        for (auto& b : bytes) {
            b = kBitReversal[b];
        }
        break;
    case Step::Xorff:
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(~b);
        }
        break;
    case Step::Id:
    case Step::Deint2:
    case Step::Halfswap:
        break;
    }
}

namespace {

// One step on a whole image; `undo` gives the inverse (every step but Deint2 is its own).
void wholeStep(Step step, std::vector<std::uint8_t>& image, bool undo) {
    const std::size_t half = image.size() / 2;
    if (step == Step::Halfswap) {
        std::rotate(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(half),
                    image.begin() + static_cast<std::ptrdiff_t>(2 * half));
    } else if (step == Step::Deint2) {
        std::vector<std::uint8_t> out(image);
        for (std::size_t i = 0; i < half; ++i) {
            if (undo) {
                out[i] = image[2 * i];
                out[half + i] = image[2 * i + 1];
            } else {
                out[2 * i] = image[i];
                out[2 * i + 1] = image[half + i];
            }
        }
        image = std::move(out);
    } else {
        applyLocal(step, image);
    }
}

} // namespace

std::vector<std::uint8_t> applyTransform(Transform transform, std::span<const std::uint8_t> image) {
    std::vector<std::uint8_t> out(image.begin(), image.end());
    wholeStep(transform.first, out, false);
    wholeStep(transform.second, out, false);
    return out;
}

std::vector<std::uint8_t> undoTransform(Transform transform, std::span<const std::uint8_t> image) {
    std::vector<std::uint8_t> out(image.begin(), image.end());
    wholeStep(transform.second, out, true);
    wholeStep(transform.first, out, true);
    return out;
}

} // namespace morvane::ops::guess
