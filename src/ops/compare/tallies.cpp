#include "ops/compare/tallies.h"

#include <algorithm>
#include <array>

namespace morvane::ops::compare {
namespace {

constexpr unsigned kValues = 256;
constexpr unsigned kPartBits = 8;

} // namespace

PositionProfile::PositionProfile(unsigned lines)
    : lines_(std::min(lines, kProfileParts * kPartBits)),
      parts_(std::max(1U, (lines_ + kPartBits - 1) / kPartBits)),
      table_(static_cast<std::size_t>(parts_) * kValues * kValues) {}

void PositionProfile::add(std::uint64_t address, std::span<const std::uint8_t> bytes) {
    // Address bytes 2 and 3 stay the same over an aligned 64 KiB run: a run's values are
    // counted once and added to their column, so each byte costs three counts whatever the
    // number of lines.
    constexpr std::uint64_t kRunBytes = std::uint64_t{1} << (2 * kPartBits);
    std::uint32_t* const low = table_.data();
    std::uint32_t* const second = parts_ > 1 ? table_.data() + kValues * kValues : nullptr;
    std::array<std::uint32_t, kValues> run{};
    for (std::size_t i = 0; i < bytes.size();) {
        const std::uint64_t at = address + i;
        const auto n = static_cast<std::size_t>(
            std::min<std::uint64_t>(bytes.size() - i, kRunBytes - at % kRunBytes));
        for (std::size_t j = 0; j < n; ++j) {
            const unsigned v = bytes[i + j];
            const std::uint64_t position = at + j;
            low[(v << kPartBits) | (position & 0xFF)] += 1;
            if (second) {
                second[(v << kPartBits) | ((position >> kPartBits) & 0xFF)] += 1;
            }
            run[v] += 1;
        }
        for (unsigned part = 2; part < parts_; ++part) {
            std::uint32_t* const table =
                table_.data() + static_cast<std::size_t>(part) * kValues * kValues;
            const auto b = static_cast<unsigned>((at >> (part * kPartBits)) & 0xFF);
            for (unsigned v = 0; v < kValues; ++v) {
                table[(v << kPartBits) | b] += run[v];
            }
        }
        run.fill(0);
        i += n;
    }
}

std::uint64_t PositionProfile::count(unsigned v) const {
    std::uint64_t total = 0;
    for (unsigned b = 0; b < kValues; ++b) {
        total += table_[(v << kPartBits) | b];
    }
    return total;
}

std::uint64_t PositionProfile::high(unsigned v, unsigned k) const {
    const unsigned part = k / kPartBits;
    const unsigned bit = k % kPartBits;
    const std::uint32_t* const table =
        table_.data() + static_cast<std::size_t>(part) * kValues * kValues;
    std::uint64_t total = 0;
    for (unsigned b = 0; b < kValues; ++b) {
        if ((b >> bit) & 1U) {
            total += table[(v << kPartBits) | b];
        }
    }
    return total;
}

PairTally::PairTally() : table_(std::size_t{4} << 16) {}

void PairTally::add(std::span<const std::uint8_t> good, std::span<const std::uint8_t> other) {
    const std::size_t n = std::min(good.size(), other.size());
    std::uint64_t* const same0 = table_.data();                // high lane with high lane
    std::uint64_t* const cross01 = table_.data() + (1U << 16); // GOOD high, OTHER low
    std::uint64_t* const cross10 = table_.data() + (2U << 16); // GOOD low, OTHER high
    std::uint64_t* const same1 = table_.data() + (3U << 16);   // low with low
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) {
        const unsigned g0 = good[i], g1 = good[i + 1], o0 = other[i], o1 = other[i + 1];
        ++same0[(g0 << 8) | o0];
        ++cross01[(g0 << 8) | o1];
        ++cross10[(g1 << 8) | o0];
        ++same1[(g1 << 8) | o1];
    }
    if (i < n) {
        ++same0[(good[i] << 8) | other[i]];
    }
    bytes_ += n;
}

std::uint64_t PairTally::units(unsigned unitBytes) const {
    return unitBytes == 1 ? bytes_ : bytes_ / 2;
}

std::uint64_t PairTally::agreements(unsigned unitBytes, unsigned j, unsigned k) const {
    // Bytes: both lanes where the byte stands against the byte at its address. Words: bit j of
    // GOOD's word is in lane (j < 8 ? 1 : 0), bit k of OTHER's likewise.
    std::uint64_t total = 0;
    const auto sum = [&](unsigned goodLane, unsigned otherLane, unsigned gb, unsigned ob) {
        for (unsigned g = 0; g < kValues; ++g) {
            for (unsigned o = 0; o < kValues; ++o) {
                if (((g >> gb) & 1U) == ((o >> ob) & 1U)) {
                    total += at(goodLane, otherLane, g, o);
                }
            }
        }
    };
    if (unitBytes == 1) {
        sum(0, 0, j, k);
        sum(1, 1, j, k);
    } else {
        sum(j < 8 ? 1 : 0, k < 8 ? 1 : 0, j % 8, k % 8);
    }
    return total;
}

WordTally::WordTally() : counts_(std::size_t{1} << 16) {}

void WordTally::add(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        ++counts_[(static_cast<unsigned>(bytes[i]) << 8) | bytes[i + 1]];
    }
    words_ += i / 2;
}

} // namespace morvane::ops::compare
