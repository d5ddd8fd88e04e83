/*
 * Lists the stored address runs and finds the widest gap between neighbouring ones.
 */
#include "ops/records/address_ranges.h"

namespace morvane::ops {

std::vector<AddressRange> AddressRanges::list() const {
    std::vector<AddressRange> out;
    out.reserve(runs_.size());
    for (const auto& [begin, end] : runs_) {
        out.push_back({begin, end});
    }
    return out;
}

AddressRange AddressRanges::widestHole() const {
    AddressRange widest{end(), end()};
    std::uint64_t previousEnd = 0;
    bool first = true;
    for (const auto& [begin, runEnd] : runs_) {
        // Strictly wider, so the first of equal holes wins. Runs 0-10, 20-30 and 50-60 give 30-50;
        // without a hole the empty range at end() remains.
        if (!first && begin - previousEnd > widest.end - widest.begin) {
            widest = {previousEnd, begin};
        }
        previousEnd = runEnd;
        first = false;
    }
    return widest;
}

} // namespace morvane::ops
