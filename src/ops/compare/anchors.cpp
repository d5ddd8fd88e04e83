/*
 * Picks up to 32 runs of 32 bytes from OTHER, searches GOOD for them chunk by chunk, and lets each
 * run vote for the distances between where it was found and where it was taken. Runs found too
 * often are dropped from both the search and the vote. The distance with the most votes is
 * returned, or nothing when an image is shorter than a run, too few distinctive runs turn up or no
 * distance gathers three votes.
 */
#include "ops/compare/anchors.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <vector>

namespace morvane::ops::compare {
namespace {

constexpr std::size_t kAnchors = 32;
constexpr std::size_t kAnchorBytes = 32;
// A run counts only with this many distinct values (fill and repeated patterns match anywhere),
// and only while it is found at no more than kMaxHits places.
constexpr std::size_t kMinDistinct = 8;
// The fifth hit is still stored: a count above this limit is what marks a run as dropped.
constexpr std::size_t kMaxHits = 4;
constexpr unsigned kMinVotes = 3;
constexpr std::size_t kTriesPerAnchor = 8;

struct Anchor {
    std::uint64_t at = 0;
    std::array<std::uint8_t, kAnchorBytes> bytes{};
    std::vector<std::uint64_t> hits;
};

bool distinctive(const std::array<std::uint8_t, kAnchorBytes>& bytes) {
    std::array<bool, 256> seen{};
    std::size_t distinct = 0;
    for (const std::uint8_t b : bytes) {
        distinct += seen[b] ? 0 : 1;
        seen[b] = true;
    }
    return distinct >= kMinDistinct;
}

} // namespace

std::optional<AnchorMatch>
findAnchors(Image& good, Image& other,
            const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    const std::uint64_t goodSize = good.size();
    const std::uint64_t otherSize = other.size();
    if (goodSize < kAnchorBytes || otherSize < kAnchorBytes) {
        return std::nullopt;
    }
    std::vector<Anchor> anchors;
    // Spreads the bases evenly but no closer than a run: 1 MiB gives steps of 32768, while 640
    // bytes would give 20 and so takes 32.
    const std::uint64_t step = std::max<std::uint64_t>(kAnchorBytes, otherSize / kAnchors);
    for (std::uint64_t base = 0; base + kAnchorBytes <= otherSize && anchors.size() < kAnchors;
         base += step) {
        // Moves on by whole runs to get past fill, looking at no more than 256 bytes from the
        // base; a base whose tries all fail yields no anchor.
        for (std::size_t t = 0; t < kTriesPerAnchor; ++t) {
            const std::uint64_t at = base + t * kAnchorBytes;
            if (at + kAnchorBytes > otherSize) {
                break;
            }
            Anchor anchor;
            anchor.at = at;
            other.read(at, anchor.bytes);
            if (distinctive(anchor.bytes)) {
                anchors.push_back(anchor);
                break;
            }
        }
    }
    if (anchors.size() < kMinVotes) {
        return std::nullopt;
    }
    // GOOD in chunks that overlap by a run less one byte, so a run across a boundary is seen.
    std::vector<std::boyer_moore_horspool_searcher<const std::uint8_t*>> searchers;
    searchers.reserve(anchors.size());
    for (const Anchor& anchor : anchors) {
        // The searcher keeps pointers into the anchor's bytes, not a copy, so anchors must not
        // grow or move from here on.
        searchers.emplace_back(anchor.bytes.data(), anchor.bytes.data() + kAnchorBytes);
    }
    std::vector<std::uint8_t> chunk(kCompareChunkBytes + kAnchorBytes - 1);
    for (std::uint64_t at = 0; at + kAnchorBytes <= goodSize; at += kCompareChunkBytes) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), goodSize - at));
        good.read(at, std::span(chunk).first(n));
        const std::uint8_t* const begin = chunk.data();
        const std::uint8_t* const end = begin + n;
        for (std::size_t a = 0; a < anchors.size(); ++a) {
            if (anchors[a].hits.size() > kMaxHits) {
                continue;
            }
            for (const std::uint8_t* from = begin;;) {
                const std::uint8_t* const hit = std::search(from, end, searchers[a]);
                // A run starting in the overlap is the next chunk's.
                if (hit == end || static_cast<std::size_t>(hit - begin) >= kCompareChunkBytes) {
                    break;
                }
                anchors[a].hits.push_back(at + static_cast<std::uint64_t>(hit - begin));
                if (anchors[a].hits.size() > kMaxHits) {
                    break;
                }
                // Steps one byte rather than a whole run, so occurrences that overlap count too.
                from = hit + 1;
            }
        }
        if (progress) {
            progress(std::min(goodSize, at + kCompareChunkBytes), goodSize);
        }
    }
    std::map<std::int64_t, unsigned> votes;
    for (const Anchor& anchor : anchors) {
        if (anchor.hits.size() > kMaxHits) {
            continue;
        }
        std::vector<std::int64_t> deltas;
        for (const std::uint64_t hit : anchor.hits) {
            // Signed, as OTHER may start before GOOD: a run taken at 0x300 and found at 0x100
            // votes for -0x200.
            deltas.push_back(static_cast<std::int64_t>(hit) - static_cast<std::int64_t>(anchor.at));
        }
        std::sort(deltas.begin(), deltas.end());
        deltas.erase(std::unique(deltas.begin(), deltas.end()), deltas.end());
        for (const std::int64_t delta : deltas) {
            ++votes[delta];
        }
    }
    // The map is ordered by delta and the first maximum wins, so a tie goes to the smallest delta.
    const auto best =
        std::max_element(votes.begin(), votes.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    if (best == votes.end() || best->second < kMinVotes) {
        return std::nullopt;
    }
    return AnchorMatch{best->first, best->second};
}

} // namespace morvane::ops::compare
