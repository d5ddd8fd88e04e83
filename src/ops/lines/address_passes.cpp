#include "ops/lines/address_passes.h"

#include "ops/lines/address_gather.h"

#include <algorithm>
#include <bit>

namespace morvane::ops {
namespace {

// Bits of a 64-byte cache line: the copy's lowest lines are chosen so that neither pass keeps a
// byte in its line (see BitShuffle).
constexpr unsigned kLineLines = 6;

bool contains(const std::vector<unsigned>& lines, unsigned line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The source line each result line reads.
std::vector<unsigned> sourceLines(const AddressLines& address) {
    std::vector<unsigned> source(address.lines());
    for (unsigned j = 0; j < address.lines(); ++j) {
        source[j] = static_cast<unsigned>(std::countr_zero(address.source(std::uint64_t{1} << j)));
    }
    return source;
}

// The copy's line of each source line: result lines from g up are in place already, the
// source lines below g that no such line reads go lowest (six of them that are neither in a
// source cache line nor read by a result one, nor by a line above the second pass's pieces, first),
// and the source lines from g up that lines below g read go just below g.
std::vector<unsigned> copyLines(const std::vector<unsigned>& source, unsigned g, unsigned p) {
    const auto n = static_cast<unsigned>(source.size());
    std::vector<unsigned> placeOf(n);
    std::vector<unsigned> high;   // source lines below g read from g up
    std::vector<unsigned> inside; // source lines from g up read below g
    for (unsigned q = g; q < n; ++q) {
        placeOf[source[q]] = q;
        if (source[q] < g) {
            high.push_back(source[q]);
        }
    }
    for (unsigned j = 0; j < g; ++j) {
        if (source[j] >= g) {
            inside.push_back(source[j]);
        }
    }
    std::sort(inside.begin(), inside.end());
    std::vector<unsigned> avoid;
    for (unsigned j = 0; j < g; ++j) {
        if (j < kLineLines || j >= p) {
            avoid.push_back(source[j]);
        }
    }
    std::vector<unsigned> low;
    for (unsigned t = kLineLines; t < g && low.size() < kLineLines; ++t) {
        if (!contains(high, t) && !contains(avoid, t)) {
            low.push_back(t);
        }
    }
    for (unsigned t = 0; t < g; ++t) {
        if (!contains(high, t) && !contains(low, t)) {
            low.push_back(t);
        }
    }
    for (unsigned i = 0; i < low.size(); ++i) {
        placeOf[low[i]] = i;
    }
    for (unsigned i = 0; i < inside.size(); ++i) {
        placeOf[inside[i]] = static_cast<unsigned>(low.size()) + i;
    }
    return placeOf;
}

std::vector<unsigned> firstLines(const std::vector<unsigned>& placeOf, unsigned g) {
    // Copy lines below g hold source lines below g in a run; the run's number, the source lines
    // below g that go from g up, in their order.
    std::vector<unsigned> in(g);
    std::vector<unsigned> high;
    for (unsigned t = 0; t < g; ++t) {
        if (placeOf[t] >= g) {
            high.push_back(t);
        }
    }
    std::vector<unsigned> byPlace(placeOf.size(), 0);
    for (unsigned t = 0; t < placeOf.size(); ++t) {
        byPlace[placeOf[t]] = t;
    }
    unsigned i = 0;
    for (unsigned q = 0; q < g; ++q) {
        if (byPlace[q] < g) {
            in[i++] = byPlace[q];
        }
    }
    for (const unsigned t : high) {
        in[i++] = t;
    }
    return in;
}

std::vector<unsigned> secondLines(const std::vector<unsigned>& source,
                                  const std::vector<unsigned>& placeOf, unsigned g) {
    std::vector<unsigned> in(g);
    for (unsigned j = 0; j < g; ++j) {
        in[j] = placeOf[source[j]];
    }
    return in;
}

unsigned highCount(const std::vector<unsigned>& source, unsigned g) {
    unsigned count = 0;
    for (unsigned q = g; q < source.size(); ++q) {
        count += source[q] < g ? 1 : 0;
    }
    return count;
}

} // namespace

AddressPasses::AddressPasses(const AddressLines& address, unsigned chunkLines, unsigned pieceLines)
    : chunkLines_(chunkLines), runLines_(chunkLines - highCount(sourceLines(address), chunkLines)),
      placeOf_(copyLines(sourceLines(address), chunkLines, pieceLines)),
      first_(firstLines(placeOf_, chunkLines)),
      second_(secondLines(sourceLines(address), placeOf_, chunkLines)) {}

std::uint64_t AddressPasses::place(std::uint64_t offset) const {
    std::uint64_t to = 0;
    for (unsigned t = 0; t < placeOf_.size(); ++t) {
        if (((offset >> t) & 1U) != 0) {
            to |= std::uint64_t{1} << placeOf_[t];
        }
    }
    return to;
}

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

} // namespace morvane::ops
