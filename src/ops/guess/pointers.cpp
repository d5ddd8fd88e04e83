// String pointers. A word w points at offset w mod N, N the image size rounded up to a power of
// two, from base w - (w mod N). The evidence is the number of distinct string starts that words
// point at from the most common base (a constant repeated many times is one pointer, not many).
// Its null rate is measured on the image itself: the same count for the starts moved by a few
// small multiples of 16, where real pointers rarely point but words that merely look like
// addresses land as often as on the starts. The steps keep each start's offset mod 16, since
// such words are often aligned (instructions with a register list in bits 4-7 read as
// addresses that are multiples of 16, as strings often are too). Where strings
// lie at regular steps (a symbol table), some moved starts meet other starts; the null is the
// mean of the two lowest counts, which such a coincidence does not raise.

#include "ops/guess/pointers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace morvane::ops::guess {
namespace {

constexpr std::uint64_t kMinPointerHits = 4;
constexpr double kPointerCap = 60.0;
constexpr std::size_t kMinStarts = 2;
// The offsets of the null: 0 is the starts themselves.
constexpr std::array<std::uint64_t, 5> kShifts = {0, 16, 48, 112, 240};

double poissonLlr(double k, double lambda) {
    if (k <= lambda || lambda <= 0) {
        return 0;
    }
    return k * std::log(k / lambda) - (k - lambda);
}

std::uint32_t wordAt(const std::uint8_t* p, bool little) {
    return little ? static_cast<std::uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]
                  : static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

} // namespace

PointerFinding stringPointers(std::span<const std::uint8_t> image,
                              std::span<const std::uint64_t> starts) {
    PointerFinding best;
    if (starts.size() < kMinStarts || image.size() < 8 || image.size() > (1ULL << 32)) {
        return best;
    }
    const std::uint64_t span = std::bit_ceil(static_cast<std::uint64_t>(image.size()));
    // Which shift (bit k for kShifts[k]) makes an offset a start.
    std::vector<std::uint8_t> marks(span);
    for (const std::uint64_t s : starts) {
        for (std::size_t k = 0; k < kShifts.size(); ++k) {
            if (s + kShifts[k] < span) {
                marks[s + kShifts[k]] |= static_cast<std::uint8_t>(1U << k);
            }
        }
    }
    const std::size_t words = image.size() / 4;
    double bestNull = 0;
    for (const bool little : {false, true}) {
        // (base, shift, target) of every hit, then counted once per target.
        std::vector<std::array<std::uint64_t, 3>> hits;
        for (std::size_t i = 0; i < words; ++i) {
            const std::uint32_t w = wordAt(image.data() + 4 * i, little);
            const std::uint64_t target = w & (span - 1);
            if (const std::uint8_t m = marks[target]; m != 0) {
                for (std::size_t k = 0; k < kShifts.size(); ++k) {
                    if (m & (1U << k)) {
                        hits.push_back({w - target, k, target});
                    }
                }
            }
        }
        std::sort(hits.begin(), hits.end());
        hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
        std::map<std::uint64_t, std::array<std::uint64_t, kShifts.size()>> perBase;
        for (const auto& [base, shift, target] : hits) {
            ++perBase[base][shift];
        }
        for (const auto& [base, counts] : perBase) {
            if (counts[0] > best.hits) {
                best = {counts[0], 0, little, base};
                std::array<std::uint64_t, kShifts.size() - 1> moved;
                std::copy(counts.begin() + 1, counts.end(), moved.begin());
                std::sort(moved.begin(), moved.end());
                bestNull = static_cast<double>(moved[0] + moved[1]) / 2;
            }
        }
    }
    if (best.hits >= kMinPointerHits) {
        best.score = std::min(poissonLlr(static_cast<double>(best.hits), std::max(bestNull, 1.0)),
                              kPointerCap);
    }
    return best;
}

} // namespace morvane::ops::guess
