#include "ops/lines/address_passes.h"

#include "ops/lines/address_gather.h"
#include "ops/lines/address_lines.h"

#include <algorithm>

namespace morvane::ops {
namespace {

// Each pass brings a few more of the lines the result's pieces read into the copy's pieces,
// so a permutation of up to 32 lines takes a few; this bounds a search that stops gaining.
constexpr std::size_t kMaxPasses = 8;

// The other way round: AddressLines takes for each source line the result line it goes to;
// the passes are planned with each result line's source line.
std::vector<unsigned> inverse(const std::vector<unsigned>& lines) {
    std::vector<unsigned> back(lines.size());
    for (unsigned k = 0; k < lines.size(); ++k) {
        back[lines[k]] = k;
    }
    return back;
}

bool serves(const std::vector<unsigned>& sourceOf, unsigned pieceLines) {
    return gatherServes(inverse(sourceOf), pieceLines);
}

} // namespace

bool gatherServes(const std::vector<unsigned>& from, unsigned pieceLines) {
    const AddressLines address(from);
    if (address.lines() <= pieceLines || address.fixedLines() >= pieceLines) {
        return true;
    }
    // A block held whole for want of a window size counts only where it is no larger than the
    // windows a piece may read: a larger one is made faster, and in less memory, in passes.
    const auto gather = AddressGather::plan(address, pieceLines);
    return gather && (gather->windowBytes() < address.blockBytes() ||
                      address.lines() <= pieceLines + AddressGather::kSpareLines);
}

std::optional<std::vector<std::vector<unsigned>>> addressPasses(const std::vector<unsigned>& lines,
                                                                unsigned pieceLines) {
    const std::vector<unsigned> from = inverse(lines); // result line j reads source line from[j]
    const auto n = static_cast<unsigned>(from.size());
    const unsigned p = pieceLines;
    if (p == 0 || p >= n) {
        return std::nullopt;
    }
    // at[t]: the source line that line t of the current copy holds.
    std::vector<unsigned> at(n);
    for (unsigned t = 0; t < n; ++t) {
        at[t] = t;
    }
    // The source lines a piece of the result reads, each ranked by the result line that reads
    // it; the others after them.
    std::vector<unsigned> rank(n, n);
    for (unsigned j = 0; j < p; ++j) {
        rank[from[j]] = j;
    }
    // A pass reads windows of the copy's lowest lines and brings this many lines from above
    // them into its pieces: the rest of a piece, so that its lowest lines stay in it and single
    // bytes move a cache line at a time; where the window is the piece, a few, leaving as many
    // of the window's lines out.
    const unsigned window = std::min(AddressGather::kMinWindowLines, p);
    const unsigned brought = std::max(p - window, AddressGather::kSpareLines);

    std::vector<std::vector<unsigned>> passes;
    while (passes.size() < kMaxPasses) {
        std::vector<unsigned> last(n);
        for (unsigned j = 0; j < n; ++j) {
            last[j] = static_cast<unsigned>(std::find(at.begin(), at.end(), from[j]) - at.begin());
        }
        if (serves(last, p)) {
            passes.push_back(inverse(last));
            return passes;
        }
        // The copy's lines in the next pass's pieces: the window's and `brought` lines above
        // it, the needed ones first. The lines the result's pieces read go lowest, in the order
        // of the result lines that read them, so that the next pass's window holds them and the
        // last pass moves long runs where it can.
        std::vector<unsigned> above;
        for (unsigned t = window; t < n; ++t) {
            above.push_back(t);
        }
        const auto byRank = [&](unsigned s, unsigned t) {
            return rank[at[s]] != rank[at[t]] ? rank[at[s]] < rank[at[t]] : s < t;
        };
        std::sort(above.begin(), above.end(), byRank);
        std::vector<unsigned> candidates;
        for (unsigned t = 0; t < window; ++t) {
            candidates.push_back(t);
        }
        candidates.insert(candidates.end(), above.begin(),
                          above.begin() + std::min<std::size_t>(brought, above.size()));
        std::sort(candidates.begin(), candidates.end(), byRank);
        candidates.resize(std::min<std::size_t>(candidates.size(), p));
        std::vector<unsigned> next = candidates;
        for (unsigned t = 0; t < n; ++t) {
            if (std::find(candidates.begin(), candidates.end(), t) == candidates.end()) {
                next.push_back(t);
            }
        }
        if (!serves(next, p)) {
            return std::nullopt;
        }
        std::vector<unsigned> moved(n);
        for (unsigned j = 0; j < n; ++j) {
            moved[j] = at[next[j]];
        }
        if (moved == at) {
            return std::nullopt; // no gain
        }
        at = std::move(moved);
        passes.push_back(inverse(next));
    }
    return std::nullopt;
}

} // namespace morvane::ops
