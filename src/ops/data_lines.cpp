// A permutation of bits and an XOR are linear over single bits, so a 16-bit word's result is
// the XOR of what its two bytes give alone (the key counted once): two 256-entry tables of
// 1 KiB in all stay in the L1 cache, where a 64 Ki-entry table would not.

#include "ops/data_lines.h"

#include "ops/word_loop.h"

#include <cstring>

namespace morvane::ops {
namespace {

constexpr unsigned kByteValues = 256;
constexpr unsigned kByteBits = 8;
constexpr unsigned kWideBytes = 8;

} // namespace

DataLines::DataLines(const std::vector<unsigned>& from, std::uint16_t key, LineDirection direction)
    : width_(static_cast<unsigned>(from.size())) {
    const std::vector<unsigned> backward = inversePermutation(from);
    const std::uint16_t mask = static_cast<std::uint16_t>((1u << width_) - 1);
    key &= mask;
    const auto transform = [&](std::uint16_t v) {
        return static_cast<std::uint16_t>(direction == LineDirection::FromChip
                                              ? applyPermutation(from, v) ^ key
                                              : applyPermutation(backward, v ^ key));
    };
    if (width_ == kByteDataLines) {
        for (unsigned b = 0; b < kByteValues; ++b) {
            bytes_[b] = static_cast<std::uint8_t>(transform(static_cast<std::uint16_t>(b)));
        }
        return;
    }
    const std::uint16_t ofZero = transform(0);
    for (unsigned b = 0; b < kByteValues; ++b) {
        highRaw_[b] = detail::rawBE16(transform(static_cast<std::uint16_t>(b << kByteBits)));
        lowRaw_[b] = detail::rawBE16(
            static_cast<std::uint16_t>(transform(static_cast<std::uint16_t>(b)) ^ ofZero));
    }
}

std::uint16_t DataLines::value(std::uint16_t unit) const {
    if (width_ == kByteDataLines) {
        return bytes_[unit & 0xFF];
    }
    return detail::rawBE16(
        static_cast<std::uint16_t>(highRaw_[unit >> kByteBits] ^ lowRaw_[unit & 0xFF]));
}

void DataLines::apply(std::span<std::uint8_t> chunk) const {
    // Eight bytes are loaded and stored at once: a store per byte would be reloaded by the
    // next byte's lookup, since the table might be what it changed, and ran a fifth slower.
    std::uint8_t* const p = chunk.data();
    const std::size_t size = chunk.size();
    std::size_t i = 0;
    if (width_ == kByteDataLines) {
        const std::uint8_t* const table = bytes_.data();
        for (; i + kWideBytes <= size; i += kWideBytes) {
            const auto in = detail::loadRaw<std::uint64_t>(p + i);
            std::uint64_t out = 0;
            for (unsigned b = 0; b < kWideBytes; ++b) {
                out |= std::uint64_t{table[(in >> (kByteBits * b)) & 0xFF]} << (kByteBits * b);
            }
            detail::storeRaw(p + i, out);
        }
        for (; i < size; ++i) {
            p[i] = table[p[i]];
        }
        return;
    }
    const std::uint16_t* const high = highRaw_.data();
    const std::uint16_t* const low = lowRaw_.data();
    for (; i + kWideBytes <= size; i += kWideBytes) {
        std::array<std::uint16_t, kWideBytes / 2> words;
        for (unsigned w = 0; w < words.size(); ++w) {
            words[w] = static_cast<std::uint16_t>(high[p[i + 2 * w]] ^ low[p[i + 2 * w + 1]]);
        }
        std::memcpy(p + i, words.data(), kWideBytes);
    }
    for (; i + 1 < size; i += 2) {
        detail::storeRaw(p + i, static_cast<std::uint16_t>(high[p[i]] ^ low[p[i + 1]]));
    }
}

} // namespace morvane::ops
