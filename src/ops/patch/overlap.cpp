/*
 * Compares each earlier patch with each later one over the ranges both wrote, and sorts the shared
 * bytes into equal and conflicting ones; a later patch marked resized gets a single incomparable
 * entry per pair instead. Two indices walk a pair's sorted range lists like a merge, each
 * intersection is read through valueOf in pieces, and adjacent unequal bytes grow into one
 * Conflict. Bytes are counted per pair, so a byte that three patches set alike adds 3 to
 * sameBytes.
 */
#include "ops/patch/overlap.h"

#include <algorithm>

namespace morvane::ops::patch {

namespace {
constexpr std::size_t kPieceBytes = std::size_t{64} << 10;
}

OverlapReport findOverlaps(std::span<const PatchChanges> patches, const ValueReader& valueOf) {
    OverlapReport report;
    std::vector<std::uint8_t> a(kPieceBytes);
    std::vector<std::uint8_t> b(kPieceBytes);
    // Conflicts beyond the limit are dropped, while the byte totals go on counting.
    const auto record = [&](Conflict conflict) {
        if (report.conflicts.size() < kMaxConflictsShown) {
            report.conflicts.push_back(std::move(conflict));
        }
    };
    for (std::size_t j = 1; j < patches.size(); ++j) {
        for (std::size_t i = 0; i < j; ++i) {
            if (patches[j].resized) {
                record({{}, i, j, {}, {}, true});
                continue;
            }
            const auto& x = patches[i].ranges;
            const auto& y = patches[j].ranges;
            std::size_t p = 0;
            std::size_t q = 0;
            std::optional<Conflict> open; // a conflicting range still growing
            const auto close = [&] {
                if (open) {
                    record(std::move(*open));
                    open.reset();
                }
            };
            while (p < x.size() && q < y.size()) {
                const std::uint64_t begin = std::max(x[p].begin, y[q].begin);
                const std::uint64_t end = std::min(x[p].end, y[q].end);
                for (std::uint64_t at = begin; at < end;) {
                    const std::size_t take =
                        static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kPieceBytes));
                    valueOf(i, at, std::span(a).first(take));
                    valueOf(j, at, std::span(b).first(take));
                    for (std::size_t k = 0; k < take; ++k) {
                        if (a[k] == b[k]) {
                            ++report.sameBytes;
                            close();
                            continue;
                        }
                        ++report.conflictBytes;
                        // A gap ends the open range: one ending at 0x20 cannot take a byte at
                        // 0x30. A piece boundary does not, since `at` carries on where the last
                        // piece stopped.
                        if (!open || open->range.end != at + k) {
                            close();
                            open = Conflict{{at + k, at + k}, i, j, {}, {}, false};
                        }
                        open->range.end = at + k + 1;
                        if (open->earlierValues.size() < kShownValueBytes) {
                            open->earlierValues.push_back(a[k]);
                            open->laterValues.push_back(b[k]);
                        }
                    }
                    at += take;
                }
                // Drop the range that ends first, as the other may still meet the next one. On
                // equal ends q moves, and the used-up x range is dropped on the next round.
                if (x[p].end < y[q].end) {
                    ++p;
                } else {
                    ++q;
                }
            }
            // The open range belongs to this i and j, so it is recorded before the next pair
            // starts.
            close();
        }
    }
    return report;
}

} // namespace morvane::ops::patch
