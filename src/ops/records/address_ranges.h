#pragma once

// The addresses a record file fills, as merged runs: memory grows with the number of separate
// runs, never with the data. Records in order (or in reverse order) touch one run at a time.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

namespace morvane::ops {

// Past the highest address a record file reaches.
inline constexpr std::uint64_t kAddressSpaceEnd = std::uint64_t{1} << 32;

struct AddressRange {
    std::uint64_t begin;
    std::uint64_t end; // past the last address
    bool operator==(const AddressRange&) const = default;
};

class AddressRanges {
  public:
    AddressRanges() = default;
    AddressRanges(const AddressRanges&) = delete;
    AddressRanges& operator=(const AddressRanges&) = delete;
    AddressRanges(AddressRanges&& other) noexcept : runs_(std::move(other.runs_)) {}
    AddressRanges& operator=(AddressRanges&& other) noexcept {
        runs_ = std::move(other.runs_);
        last_ = runs_.end();
        return *this;
    }

    // Adds [begin, end); calls overlap(b, e) for each part that was already there, in address
    // order, before adding.
    template <class OnOverlap> void add(std::uint64_t begin, std::uint64_t end, OnOverlap overlap);
    void add(std::uint64_t begin, std::uint64_t end) {
        add(begin, end, [](std::uint64_t, std::uint64_t) {});
    }

    bool empty() const { return runs_.empty(); }
    std::size_t count() const { return runs_.size(); }
    std::uint64_t lowest() const { return runs_.begin()->first; }
    std::uint64_t end() const { return runs_.rbegin()->second; }
    std::vector<AddressRange> list() const;

    // The widest gap between runs, or an empty range at end() when there is none.
    AddressRange widestHole() const;

    // The gaps between runs inside [begin, end), in order.
    template <class OnHole>
    void forEachHole(std::uint64_t begin, std::uint64_t end, OnHole hole) const;

    // The parts of runs inside [begin, end), in order.
    template <class OnPart>
    void forEachPart(std::uint64_t begin, std::uint64_t end, OnPart part) const;

  private:
    std::map<std::uint64_t, std::uint64_t> runs_; // begin → end, disjoint and not touching
    std::map<std::uint64_t, std::uint64_t>::iterator last_ = runs_.end(); // the run added to last
};

template <class OnOverlap>
void AddressRanges::add(std::uint64_t begin, std::uint64_t end, OnOverlap overlap) {
    if (begin >= end) {
        return;
    }
    // The common cases: past the last run (records in order, with or without holes), right
    // after or right before the run added to last, with no other run in the way.
    if (!runs_.empty()) {
        const auto highest = std::prev(runs_.end());
        if (begin > highest->second) {
            last_ = runs_.emplace_hint(runs_.end(), begin, end);
            return;
        }
        if (begin == highest->second) {
            highest->second = end;
            last_ = highest;
            return;
        }
    }
    if (last_ != runs_.end()) {
        auto next = std::next(last_);
        if (begin == last_->second && (next == runs_.end() || end < next->first)) {
            last_->second = end;
            return;
        }
        if (end == last_->first && (last_ == runs_.begin() || std::prev(last_)->second < begin)) {
            auto node = runs_.extract(last_);
            node.key() = begin;
            last_ = runs_.insert(std::move(node)).position;
            return;
        }
    }
    // General case: merge every run that overlaps or touches [begin, end).
    auto it = runs_.upper_bound(begin);
    if (it != runs_.begin() && std::prev(it)->second >= begin) {
        --it;
    }
    std::uint64_t mergedBegin = begin;
    std::uint64_t mergedEnd = end;
    while (it != runs_.end() && it->first <= end) {
        const std::uint64_t overlapBegin = std::max(begin, it->first);
        const std::uint64_t overlapEnd = std::min(end, it->second);
        if (overlapBegin < overlapEnd) {
            overlap(overlapBegin, overlapEnd);
        }
        mergedBegin = std::min(mergedBegin, it->first);
        mergedEnd = std::max(mergedEnd, it->second);
        it = runs_.erase(it);
    }
    last_ = runs_.emplace(mergedBegin, mergedEnd).first;
}

template <class OnHole>
void AddressRanges::forEachHole(std::uint64_t begin, std::uint64_t end, OnHole hole) const {
    std::uint64_t at = begin;
    for (const auto& [runBegin, runEnd] : runs_) {
        if (runBegin >= end) {
            break;
        }
        if (runBegin > at) {
            hole(at, runBegin);
        }
        at = std::max(at, runEnd);
    }
    if (at < end) {
        hole(at, end);
    }
}

template <class OnPart>
void AddressRanges::forEachPart(std::uint64_t begin, std::uint64_t end, OnPart part) const {
    auto it = runs_.upper_bound(begin);
    if (it != runs_.begin()) {
        --it;
    }
    for (; it != runs_.end() && it->first < end; ++it) {
        const std::uint64_t from = std::max(begin, it->first);
        const std::uint64_t to = std::min(end, it->second);
        if (from < to) {
            part(from, to);
        }
    }
}

} // namespace morvane::ops
