// String pointers. A word w points at offset w mod N, N the image size rounded up to a power of
// two, from base w - (w mod N); the hits are counted per base and the best base is taken. By
// chance a word hits a start with probability starts/N, the Poisson rate the hits are weighed
// against (leaving out that they must also agree on the base, so the weight is conservative).

#include "ops/guess/pointers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace morvane::ops::guess {
namespace {

constexpr std::uint64_t kMinPointerHits = 4;
constexpr double kPointerCap = 60.0;
constexpr std::size_t kMinStarts = 2;

double poissonLlr(double k, double lambda) {
    if (k <= lambda || lambda <= 0) {
        return 0;
    }
    return k * std::log(k / lambda) - (k - lambda);
}

} // namespace

PointerFinding stringPointers(std::span<const std::uint8_t> image,
                              std::span<const std::uint64_t> starts) {
    PointerFinding best;
    if (starts.size() < kMinStarts || image.size() < 8 || image.size() > (1ULL << 32)) {
        return best;
    }
    const std::uint64_t span = std::bit_ceil(static_cast<std::uint64_t>(image.size()));
    std::vector<bool> isStart(span);
    for (const std::uint64_t s : starts) {
        isStart[s] = true;
    }
    const std::size_t words = image.size() / 4;
    for (const bool little : {false, true}) {
        std::unordered_map<std::uint64_t, std::uint64_t> perBase;
        for (std::size_t i = 0; i < words; ++i) {
            const std::uint8_t* p = image.data() + 4 * i;
            const std::uint32_t w =
                little ? static_cast<std::uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]
                       : static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
            if (isStart[w & (span - 1)]) {
                ++perBase[w - (w & (span - 1))];
            }
        }
        for (const auto& [base, hits] : perBase) {
            if (hits > best.hits || (hits == best.hits && base < best.base)) {
                best = {hits, 0, little, base};
            }
        }
    }
    const double lambda =
        static_cast<double>(words) * static_cast<double>(starts.size()) / static_cast<double>(span);
    if (best.hits >= kMinPointerHits) {
        best.score = std::min(poissonLlr(static_cast<double>(best.hits), lambda), kPointerCap);
    }
    return best;
}

} // namespace morvane::ops::guess
