/*
 * Counts how the bytes read differ from those expected and names the faults that fit the counts.
 * ResidualTally::add takes the images chunk by chunk, and passes a chunk on to addDifferences when
 * it holds a difference. The per-byte work there is kept to a few table increments; finish later
 * unfolds the tables into counts per data bit and address line, and derives the faults from them.
 * Chunks must follow each other in ascending order from the tally's begin, because finish takes
 * the range to run from there to the end of the last chunk.
 */
#include "ops/compare/residual.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace morvane::ops::compare {
namespace {

constexpr unsigned kDataBits = 8;
constexpr unsigned kAddressBits = 64;

// Addresses below `end` with bit `k` set.
std::uint64_t highBelow(std::uint64_t end, unsigned k) {
    const std::uint64_t period = std::uint64_t{1} << (k + 1);
    const std::uint64_t half = std::uint64_t{1} << k;
    const std::uint64_t rest = end % period;
    // Each full period holds `half` such addresses, in its upper half. For k = 3 and end = 27, one
    // period gives 8 and the rest of 11 gives 3 more, 24 to 26.
    return end / period * half + (rest > half ? rest - half : 0);
}

std::uint64_t highIn(std::uint64_t begin, std::uint64_t end, unsigned k) {
    // This also keeps the shift by k + 1 in highBelow under 64, beyond which it would be
    // undefined.
    if (k >= kAddressBits - 1) {
        return 0; // no image reaches 2^63
    }
    return highBelow(end, k) - highBelow(begin, k);
}

} // namespace

std::uint64_t Residual::flippedBits() const {
    std::uint64_t total = 0;
    for (const BitFlips& flips : bits) {
        total += flips.up + flips.down;
    }
    return total;
}

void ResidualTally::add(std::uint64_t address, std::span<const std::uint8_t> expected,
                        std::span<const std::uint8_t> actual) {
    const std::size_t n = std::min(expected.size(), actual.size());
    // The levels each data line took, for stuck lines: an AND and an OR over the chunk, which
    // the compiler vectorises.
    std::uint8_t eAnd = 0xFF, eOr = 0, aAnd = 0xFF, aOr = 0;
    for (std::size_t i = 0; i < n; ++i) {
        eAnd &= expected[i];
        eOr |= expected[i];
        aAnd &= actual[i];
        aOr |= actual[i];
    }
    // Done for equal chunks too, since a line counts as stuck only by its levels over the whole
    // range, not just where bytes differ.
    expectedAnd_ &= eAnd;
    expectedOr_ |= eOr;
    actualAnd_ &= aAnd;
    actualOr_ |= aOr;
    if (std::memcmp(expected.data(), actual.data(), n) != 0) {
        addDifferences(address, expected.first(n), actual.first(n));
    }
    end_ = address + n;
}

void ResidualTally::addDifferences(std::uint64_t address, std::span<const std::uint8_t> expected,
                                   std::span<const std::uint8_t> actual) {
    // Per differing byte only counts of what it is: its flips up and down by mask, its low
    // address byte; the higher address lines are counted once per run of 256 addresses.
    constexpr unsigned kLowBits = 8;
    std::uint64_t runBase = address >> kLowBits;
    std::uint64_t runDiffers = 0;
    const auto flushRun = [&] {
        for (std::uint64_t rest = runBase; rest != 0; rest &= rest - 1) {
            highAt_[kLowBits + static_cast<unsigned>(std::countr_zero(rest))] += runDiffers;
        }
        runDiffers = 0;
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::uint8_t e = expected[i];
        const std::uint8_t a = actual[i];
        if (e == a) {
            continue;
        }
        const std::uint64_t at = address + i;
        if (at >> kLowBits != runBase) {
            flushRun();
            runBase = at >> kLowBits;
        }
        ++runDiffers;
        ++differing_;
        // A byte that flips one way only lands in entry 0 of the other table, which adds nothing
        // in finish because mask 0 has no bits.
        ++upMasks_[static_cast<std::uint8_t>(~e & a)];
        ++downMasks_[static_cast<std::uint8_t>(e & ~a)];
        ++lowAddresses_[at & 0xFF];
        if (first_.size() < kFirstDifferences) {
            first_.push_back({at, e, a});
            const std::uint64_t row = at / kRowBytes * kRowBytes;
            // A row is cut to this chunk, as bytes outside it are not at hand; a row across a
            // chunk boundary may thus appear as two pieces with different addresses.
            const std::uint64_t from = std::max(row, address);
            if (rows_.empty() || rows_.back().address != from) {
                const std::uint64_t to = std::min(row + kRowBytes, address + expected.size());
                const auto offset = static_cast<std::size_t>(from - address);
                const auto length = static_cast<std::size_t>(to - from);
                rows_.push_back({from,
                                 {expected.begin() + offset, expected.begin() + offset + length},
                                 {actual.begin() + offset, actual.begin() + offset + length}});
            }
        }
    }
    // The last run has no successor to trigger its flush; without this its differences would be
    // missing from highAt_, and finish could miss an address line.
    flushRun();
}

Residual ResidualTally::finish() const {
    Residual residual;
    residual.begin = begin_;
    residual.end = end_;
    residual.differing = differing_;
    std::array<BitFlips, kDataBits> bits{};
    std::array<std::uint64_t, kAddressBits> highAt = highAt_;
    for (unsigned mask = 0; mask < 256; ++mask) {
        for (unsigned bit = 0; bit < kDataBits; ++bit) {
            if ((mask >> bit) & 1U) {
                bits[bit].up += upMasks_[mask];
                bits[bit].down += downMasks_[mask];
                highAt[bit] += lowAddresses_[mask];
            }
        }
    }
    residual.bits = bits;
    residual.first = first_;
    residual.rows = rows_;
    if (differing_ == 0) {
        return residual;
    }
    // A data line stuck: it reads one level everywhere while the expected image has both.
    std::uint8_t stuck = 0;
    for (unsigned bit = 0; bit < kDataBits; ++bit) {
        const unsigned mask = 1U << bit;
        // AND 0 with OR 1 means both levels were expected. If the expected bit is constant, a
        // constant reading proves nothing about the line.
        const bool expectedVaries = (expectedAnd_ & mask) == 0 && (expectedOr_ & mask) != 0;
        if (!expectedVaries) {
            continue;
        }
        if ((actualOr_ & mask) == 0) {
            residual.faults.push_back({FaultKind::StuckLow, bit, bits[bit].down});
            stuck |= static_cast<std::uint8_t>(mask);
        } else if ((actualAnd_ & mask) != 0) {
            residual.faults.push_back({FaultKind::StuckHigh, bit, bits[bit].up});
            stuck |= static_cast<std::uint8_t>(mask);
        }
    }
    std::uint64_t up = 0, down = 0;
    for (unsigned bit = 0; bit < kDataBits; ++bit) {
        // Flips on stuck lines are left out, as their one direction would hide what the other
        // lines do. If no flips remain, none of the three kinds below is added.
        if ((stuck >> bit & 1U) == 0) {
            up += bits[bit].up;
            down += bits[bit].down;
        }
    }
    if (up != 0 && down == 0) {
        residual.faults.push_back({FaultKind::OnlyUp, 0, up});
    } else if (down != 0 && up == 0) {
        residual.faults.push_back({FaultKind::OnlyDown, 0, down});
    } else if (up != 0) {
        residual.faults.push_back({FaultKind::Scattered, 0, up + down});
    }
    // Errors only where an address line is 1, while the range holds as many addresses where it
    // is 0: by chance that happens with odds of 2^-errors.
    if (differing_ >= kMinConfinedErrors) {
        for (unsigned k = 0; k + 1 < kAddressBits; ++k) {
            const std::uint64_t high = highIn(begin_, end_, k);
            if (highAt[k] == differing_ && high * 2 <= end_ - begin_) {
                residual.faults.push_back({FaultKind::AddressHigh, k, differing_});
            }
        }
    }
    return residual;
}

Residual residualOf(std::span<const std::uint8_t> expected, std::span<const std::uint8_t> actual,
                    std::uint64_t begin) {
    // begin is given twice, as the start of the range and as the address of its single chunk, so
    // that both ends of the residual agree.
    ResidualTally tally(begin);
    tally.add(begin, expected, actual);
    return tally.finish();
}

} // namespace morvane::ops::compare
