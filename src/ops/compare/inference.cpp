#include "ops/compare/inference.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace morvane::ops::compare {
namespace {

constexpr unsigned kValues = 256;
constexpr unsigned kByteBits = 8;
// Values paired by their signatures: enough of them to fix every line, and the share of them
// (weighed by how often each value occurs) a line's choice must agree with.
constexpr std::size_t kMinCountPairs = 12;
constexpr double kPairAgreement = 0.8;
// A profile match whose disagreement exceeds this share of the bytes is no match.
constexpr std::uint64_t kProfileSlackDivisor = 16;

std::uint64_t absDiff(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : b - a;
}

// Reads each of GOOD's `width` lines off OTHER's: for line j, the line k whose share of
// agreement `shareOf(j, k)` is strongest, either way (a share under one half is an inverted
// line). No fit when a line's best is weaker than `minShare` or was taken by another line.
template <typename ShareOf>
std::optional<DataFit> assignLines(unsigned width, double minShare, ShareOf shareOf) {
    DataFit fit;
    fit.width = width;
    fit.from.assign(width, 0);
    fit.agreement = 1.0;
    std::vector<bool> used(width, false);
    for (unsigned j = 0; j < width; ++j) {
        unsigned best = 0;
        double bestShare = -1;
        bool inverted = false;
        for (unsigned k = 0; k < width; ++k) {
            const double share = shareOf(j, k);
            const double strength = std::max(share, 1.0 - share);
            if (strength > bestShare) {
                bestShare = strength;
                best = k;
                inverted = share < 0.5;
            }
        }
        if (bestShare < minShare || used[best]) {
            return std::nullopt;
        }
        used[best] = true;
        fit.from[j] = best;
        if (inverted) {
            fit.key = static_cast<std::uint16_t>(fit.key | (1U << j));
        }
        fit.agreement = std::min(fit.agreement, bestShare);
    }
    return fit;
}

} // namespace

std::optional<DataFit> inferDataLines(const PairTally& pairs, unsigned unitBytes,
                                      double minAgreement) {
    const unsigned width = unitBytes * kByteBits;
    const std::uint64_t units = pairs.units(unitBytes);
    if (units == 0) {
        return std::nullopt;
    }
    return assignLines(width, minAgreement, [&](unsigned j, unsigned k) {
        return static_cast<double>(pairs.agreements(unitBytes, j, k)) / static_cast<double>(units);
    });
}

std::optional<DataFit> inferDataFromProfiles(const PositionProfile& good,
                                             const PositionProfile& other) {
    // A value's signature, which moving the address lines keeps: how often it occurs, and how
    // often it stands where each line is 1 (or 0, for an inverted line), sorted, since the
    // lines have moved.
    const unsigned n = std::min(good.lines(), other.lines());
    const auto signatures = [n](const PositionProfile& profile) {
        std::vector<std::vector<std::uint64_t>> all(kValues);
        for (unsigned v = 0; v < kValues; ++v) {
            const std::uint64_t count = profile.count(v);
            std::vector<std::uint64_t>& signature = all[v];
            for (unsigned k = 0; k < n; ++k) {
                const std::uint64_t high = profile.high(v, k);
                signature.push_back(std::min(high, count - high));
            }
            std::sort(signature.begin(), signature.end());
            signature.push_back(count);
        }
        return all;
    };
    const auto g = signatures(good);
    const auto o = signatures(other);
    // Each value of GOOD paired with the value of OTHER nearest in signature, weighed by how
    // often it occurs; the lines are read off the pairs.
    std::vector<std::pair<unsigned, unsigned>> pairs;
    std::vector<std::uint64_t> weights;
    std::uint64_t total = 0;
    for (unsigned v = 0; v < kValues; ++v) {
        const std::uint64_t count = g[v].back();
        if (count == 0) {
            continue;
        }
        unsigned best = 0;
        std::uint64_t bestDistance = ~std::uint64_t{0};
        for (unsigned w = 0; w < kValues; ++w) {
            std::uint64_t distance = 0;
            for (std::size_t i = 0; i < g[v].size(); ++i) {
                distance += absDiff(g[v][i], o[w][i]);
            }
            if (distance < bestDistance) {
                bestDistance = distance;
                best = w;
            }
        }
        pairs.emplace_back(v, best);
        weights.push_back(count);
        total += count;
    }
    if (pairs.size() < kMinCountPairs) {
        return std::nullopt;
    }
    return assignLines(kByteBits, kPairAgreement, [&](unsigned j, unsigned k) {
        std::uint64_t agree = 0;
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            const auto [gv, ov] = pairs[p];
            agree += ((gv >> j) & 1U) == ((ov >> k) & 1U) ? weights[p] : 0;
        }
        return static_cast<double>(agree) / static_cast<double>(total);
    });
}

namespace {

constexpr unsigned kWordBits = 16;

// Per line of the words: the count of 1s, and with every other line the count of words in
// which the two agree.
struct WordLineCounts {
    std::uint64_t words = 0;
    std::array<std::uint64_t, kWordBits> ones{};
    std::array<std::array<std::uint64_t, kWordBits>, kWordBits> agree{};

    explicit WordLineCounts(const WordTally& tally) : words(tally.words()) {
        std::array<std::array<std::uint64_t, kWordBits>, kWordBits> both{};
        for (unsigned v = 0; v < (1U << kWordBits); ++v) {
            const std::uint64_t count = tally.count(v);
            if (count == 0) {
                continue;
            }
            for (unsigned i = 0; i < kWordBits; ++i) {
                if (((v >> i) & 1U) == 0) {
                    continue;
                }
                ones[i] += count;
                for (unsigned j = i; j < kWordBits; ++j) {
                    both[i][j] += ((v >> j) & 1U) != 0 ? count : 0;
                }
            }
        }
        for (unsigned i = 0; i < kWordBits; ++i) {
            for (unsigned j = 0; j < kWordBits; ++j) {
                const std::uint64_t b = i <= j ? both[i][j] : both[j][i];
                agree[i][j] = words - ones[i] - ones[j] + 2 * b;
            }
        }
    }

    // A count as it stays whether a line is inverted or not.
    std::uint64_t folded(std::uint64_t count) const { return std::min(count, words - count); }

    std::vector<std::uint64_t> signature(unsigned line) const {
        std::vector<std::uint64_t> others;
        for (unsigned i = 0; i < kWordBits; ++i) {
            if (i != line) {
                others.push_back(folded(agree[line][i]));
            }
        }
        std::sort(others.begin(), others.end());
        others.insert(others.begin(), folded(ones[line]));
        return others;
    }
};

// How much nearer `count` of GOOD is to `other` than to its inverse: > 0 straight, < 0 inverted.
std::int64_t straightness(std::uint64_t count, std::uint64_t other, std::uint64_t total) {
    return static_cast<std::int64_t>(absDiff(count, total - other)) -
           static_cast<std::int64_t>(absDiff(count, other));
}

} // namespace

std::optional<DataFit> inferWordDataFromCounts(const WordTally& good, const WordTally& other) {
    if (good.words() == 0 || good.words() != other.words()) {
        return std::nullopt;
    }
    const WordLineCounts g(good), o(other);
    const std::uint64_t words = g.words;
    struct Match {
        std::uint64_t distance;
        unsigned j, k;
    };
    std::vector<Match> matches;
    for (unsigned j = 0; j < kWordBits; ++j) {
        const std::vector<std::uint64_t> a = g.signature(j);
        for (unsigned k = 0; k < kWordBits; ++k) {
            const std::vector<std::uint64_t> b = o.signature(k);
            std::uint64_t distance = 0;
            for (std::size_t i = 0; i < a.size(); ++i) {
                distance += absDiff(a[i], b[i]);
            }
            matches.push_back({distance, j, k});
        }
    }
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        return a.distance != b.distance ? a.distance < b.distance
               : a.j != b.j             ? a.j < b.j
                                        : a.k < b.k;
    });
    DataFit fit;
    fit.width = kWordBits;
    fit.from.assign(kWordBits, kWordBits);
    std::uint64_t worst = 0;
    std::vector<bool> goodUsed(kWordBits, false), otherUsed(kWordBits, false);
    for (const Match& match : matches) {
        if (goodUsed[match.j] || otherUsed[match.k]) {
            continue;
        }
        if (match.distance > words / kProfileSlackDivisor) {
            return std::nullopt;
        }
        goodUsed[match.j] = otherUsed[match.k] = true;
        fit.from[match.j] = match.k;
        worst = std::max(worst, match.distance);
        fit.distance += match.distance;
    }
    // Which lines are inverted: the count of 1s tells where it is far from half the words;
    // where it is not, the agreements with the lines already told do.
    std::vector<unsigned> order(kWordBits);
    std::iota(order.begin(), order.end(), 0U);
    const auto margin = [&](unsigned j) {
        const std::int64_t s = straightness(g.ones[j], o.ones[fit.from[j]], words);
        return s < 0 ? -s : s;
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](unsigned a, unsigned b) { return margin(a) > margin(b); });
    std::vector<unsigned> told;
    for (const unsigned j : order) {
        std::int64_t vote = straightness(g.ones[j], o.ones[fit.from[j]], words);
        for (const unsigned i : told) {
            const std::int64_t same =
                straightness(g.agree[i][j], o.agree[fit.from[i]][fit.from[j]], words);
            vote += ((fit.key >> i) & 1U) != 0 ? -same : same;
        }
        if (vote < 0) {
            fit.key = static_cast<std::uint16_t>(fit.key | (1U << j));
        }
        told.push_back(j);
    }
    fit.agreement = 1.0 - static_cast<double>(worst) / static_cast<double>(words);
    return fit;
}

std::optional<AddressFit> inferAddressLines(const PositionProfile& good,
                                            const PositionProfile& other,
                                            const std::array<std::uint8_t, 256>& toOther) {
    const unsigned n = std::min(good.lines(), other.lines());
    if (n == 0) {
        return std::nullopt;
    }
    std::uint64_t bytes = 0;
    std::array<std::uint64_t, kValues> otherCount{};
    for (unsigned v = 0; v < kValues; ++v) {
        bytes += good.count(v);
        otherCount[v] = other.count(v);
    }
    // distance[j][k][inverted]: how far GOOD's line j is from OTHER's line k (or its inverse),
    // value by value.
    std::vector<std::array<std::uint64_t, 2>> distance(static_cast<std::size_t>(n) * n);
    std::vector<std::uint64_t> goodHigh(static_cast<std::size_t>(n) * kValues);
    std::vector<std::uint64_t> otherHigh(static_cast<std::size_t>(n) * kValues);
    for (unsigned k = 0; k < n; ++k) {
        for (unsigned v = 0; v < kValues; ++v) {
            goodHigh[k * kValues + v] = good.high(v, k);
            otherHigh[k * kValues + v] = other.high(v, k);
        }
    }
    for (unsigned j = 0; j < n; ++j) {
        for (unsigned k = 0; k < n; ++k) {
            std::uint64_t straight = 0, inverse = 0;
            for (unsigned v = 0; v < kValues; ++v) {
                const unsigned w = toOther[v];
                const std::uint64_t g = goodHigh[j * kValues + v];
                const std::uint64_t o = otherHigh[k * kValues + w];
                straight += absDiff(g, o);
                inverse += absDiff(g, otherCount[w] - o);
            }
            distance[j * n + k] = {straight, inverse};
        }
    }
    // The closest pairs first, each line of either image used once.
    struct Match {
        std::uint64_t distance;
        unsigned j, k;
        bool inverted;
    };
    std::vector<Match> matches;
    matches.reserve(static_cast<std::size_t>(n) * n * 2);
    for (unsigned j = 0; j < n; ++j) {
        for (unsigned k = 0; k < n; ++k) {
            for (unsigned c = 0; c < 2; ++c) {
                matches.push_back({distance[j * n + k][c], j, k, c == 1});
            }
        }
    }
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        return a.distance != b.distance ? a.distance < b.distance
               : a.j != b.j             ? a.j < b.j
               : a.k != b.k             ? a.k < b.k
                                        : a.inverted < b.inverted;
    });
    AddressFit fit;
    fit.from.assign(n, n);
    std::vector<bool> goodUsed(n, false), otherUsed(n, false);
    unsigned assigned = 0;
    for (const Match& match : matches) {
        if (goodUsed[match.j] || otherUsed[match.k]) {
            continue;
        }
        if (match.distance > bytes / kProfileSlackDivisor) {
            return std::nullopt;
        }
        goodUsed[match.j] = otherUsed[match.k] = true;
        fit.from[match.k] = match.j;
        if (match.inverted) {
            fit.mask |= std::uint64_t{1} << match.k;
        }
        fit.distance += match.distance;
        if (++assigned == n) {
            break;
        }
    }
    return fit;
}

} // namespace morvane::ops::compare
