/*
 * Works out the bytes OTHER should hold by tracing its addresses back to GOOD and reading GOOD
 * through the data map. Model::expected takes each address through Model::source, then fetches the
 * sources either in one read or as runs of pages. Every fetch goes through readMapped, which
 * leaves its result in the caller's scratch. The next fetch overwrites that result, so its bytes
 * must be copied out first.
 */
#include "ops/compare/model.h"

#include <algorithm>

namespace morvane::ops::compare {

std::uint64_t AddressStage::source(std::uint64_t q) const {
    switch (kind) {
    case Kind::Xor:
        return q < limit ? q ^ value : q;
    case Kind::Lines: {
        if (q >= limit) {
            return q;
        }
        // The mask splits q into block and offset only if blockBytes is a power of two; the high
        // part passes through, so a byte stays within its own block.
        const std::uint64_t mask = lines->blockBytes() - 1;
        return (q & ~mask) | lines->source(q & mask);
    }
    case Kind::Split:
        // With value 4, addresses 0 to 3 give 0, 2, 4, 6 and addresses 4 to 7 give 1, 3, 5, 7;
        // from 8 on nothing moves.
        return q < value ? 2 * q : q < 2 * value ? 2 * (q - value) + 1 : q;
    case Kind::Exchange:
        return q < value ? q + value : q < 2 * value ? q - value : q;
    case Kind::Offset:
        return q + value;
    case Kind::Rotate:
        // A divisor here, as value is for Repeat: both fields start at zero and must be set before
        // these kinds are used.
        return (q + value) % limit;
    case Kind::Repeat:
        return q % value;
    case Kind::Force: {
        const std::uint64_t bit = std::uint64_t{1} << line;
        return level ? q | bit : q & ~bit;
    }
    }
    return q;
}

// The order of stages matters: Offset 4 then Repeat 8 takes 6 to 10 and then 2, while the reverse
// order gives 10.
std::uint64_t Model::source(std::uint64_t q) const {
    for (const AddressStage& stage : address) {
        q = stage.source(q);
    }
    return q;
}

namespace {

// Addresses of OTHER mapped at a time, and how far apart their sources may lie to be read in
// one piece and picked from memory.
constexpr std::size_t kGatherBytes = std::size_t{64} << 10;
constexpr std::uint64_t kGatherSpan = 4 * kGatherBytes;
// Sources further apart are read by the page (whole words, for the data maps).
constexpr std::uint64_t kPageBytes = 4096;

} // namespace

void Model::readMapped(Image& good, std::uint64_t from, std::uint64_t to,
                       ModelScratch& scratch) const {
    const std::uint64_t unit = data ? data->unitBytes() : 1;
    // The range is widened to whole units, so callers must index from scratch.base and not from
    // `from`: with 2-byte units, a request for [5, 8) reads [4, 8) and sets base to 4.
    const std::uint64_t begin = from / unit * unit;
    const std::uint64_t end = std::min(good.size(), (to + unit - 1) / unit * unit);
    scratch.bytes.resize(static_cast<std::size_t>(end - begin));
    good.read(begin, scratch.bytes);
    if (data) {
        // Whole units only, so that word data maps see their words.
        const std::size_t whole = scratch.bytes.size() / unit * unit;
        data->apply(std::span(scratch.bytes).first(whole));
    }
    scratch.base = begin;
}

void Model::expected(Image& good, std::uint64_t q, std::span<std::uint8_t> into,
                     ModelScratch& scratch) const {
    if (address.empty()) {
        readMapped(good, q, q + into.size(), scratch);
        std::copy_n(scratch.bytes.begin() + static_cast<std::ptrdiff_t>(q - scratch.base),
                    into.size(), into.begin());
        return;
    }
    for (std::size_t part = 0; part < into.size(); part += kGatherBytes) {
        const std::size_t n = std::min(kGatherBytes, into.size() - part);
        scratch.sources.resize(n);
        std::uint64_t low = ~std::uint64_t{0}, high = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t p = source(q + part + i);
            scratch.sources[i] = p;
            low = std::min(low, p);
            high = std::max(high, p);
        }
        // A 64 KiB part of a Split has sources two apart, a span of about 128 KiB, and still takes
        // this branch.
        if (high - low < kGatherSpan) {
            // Sources near each other (bytes moved within words or blocks): one read.
            readMapped(good, low, high + 1, scratch);
            for (std::size_t i = 0; i < n; ++i) {
                into[part + i] =
                    scratch.bytes[static_cast<std::size_t>(scratch.sources[i] - scratch.base)];
            }
            continue;
        }
        // Sources far apart: the pages they lie in, read a run of pages at a time.
        scratch.pages.clear();
        for (const std::uint64_t p : scratch.sources) {
            scratch.pages.push_back(p / kPageBytes);
        }
        // Sorted and without duplicates, neighbouring pages merge into one read and the
        // lower_bound below can find a page's slot.
        std::sort(scratch.pages.begin(), scratch.pages.end());
        scratch.pages.erase(std::unique(scratch.pages.begin(), scratch.pages.end()),
                            scratch.pages.end());
        scratch.held.resize(scratch.pages.size() * kPageBytes);
        for (std::size_t first = 0; first < scratch.pages.size();) {
            std::size_t count = 1;
            while (first + count < scratch.pages.size() &&
                   scratch.pages[first + count] == scratch.pages[first] + count) {
                ++count;
            }
            const std::uint64_t from = scratch.pages[first] * kPageBytes;
            const std::uint64_t to = std::min(good.size(), from + count * kPageBytes);
            readMapped(good, from, to, scratch);
            // Copying from the start of bytes relies on scratch.base being equal to `from`, which
            // holds while the unit divides the page size.
            std::copy(scratch.bytes.begin(), scratch.bytes.end(),
                      scratch.held.begin() + static_cast<std::ptrdiff_t>(first * kPageBytes));
            first += count;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t p = scratch.sources[i];
            // With pages 3, 4, 5 and 9 held, two reads fill slots 0 to 3, and source 9 * 4096 + 7
            // is found in slot 3 at offset 7.
            const auto page = static_cast<std::size_t>(
                std::lower_bound(scratch.pages.begin(), scratch.pages.end(), p / kPageBytes) -
                scratch.pages.begin());
            into[part + i] =
                scratch.held[page * kPageBytes + static_cast<std::size_t>(p % kPageBytes)];
        }
    }
}

} // namespace morvane::ops::compare
