// A permutation of bits and an XOR are linear over single bits, so a 16-bit word's result is
// the XOR of what its two bytes give alone (the key counted once): two 256-entry tables of
// 1 KiB in all stay in the L1 cache, where a 64 Ki-entry table would not. The same linearity
// splits each byte into nibbles for the shuffle kernels (nibble_shuffle.h), which look up 16 or
// 32 bytes an instruction: several times the tables' rate, so the job runs at the speed of its
// reads and writes.

#include "ops/lines/data_lines.h"

#include "ops/words/word_loop.h"

#include <cstring>

namespace morvane::ops {
namespace {

constexpr unsigned kByteValues = 256;
constexpr unsigned kByteBits = 8;
constexpr unsigned kWideBytes = 8;
constexpr unsigned kNibbleBits = 4;
constexpr unsigned kNibbleValues = 16;

std::uint8_t highByte(std::uint16_t v) {
    return static_cast<std::uint8_t>(v >> kByteBits);
}
std::uint8_t lowByte(std::uint16_t v) {
    return static_cast<std::uint8_t>(v);
}

DataLinesKernel fastestKernel() {
    return availableDataLinesKernels().back();
}

} // namespace

std::vector<DataLinesKernel> availableDataLinesKernels() {
    std::vector<DataLinesKernel> kernels{DataLinesKernel::Table};
    if (detail::cpuHasSsse3()) {
        kernels.push_back(DataLinesKernel::Ssse3);
    }
    if (detail::cpuHasAvx2()) {
        kernels.push_back(DataLinesKernel::Avx2);
    }
    return kernels;
}

DataLines::DataLines(const std::vector<unsigned>& from, std::uint16_t key, LineDirection direction)
    : width_(static_cast<unsigned>(from.size())), kernel_(fastestKernel()) {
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
        for (unsigned n = 0; n < kNibbleValues; ++n) {
            byteNibbles_.low[n] = bytes_[n];
            byteNibbles_.high[n] = bytes_[n << kNibbleBits] ^ bytes_[0];
        }
        return;
    }
    const std::uint16_t ofZero = transform(0);
    for (unsigned b = 0; b < kByteValues; ++b) {
        highRaw_[b] = detail::rawBE16(transform(static_cast<std::uint16_t>(b << kByteBits)));
        lowRaw_[b] = detail::rawBE16(
            static_cast<std::uint16_t>(transform(static_cast<std::uint16_t>(b)) ^ ofZero));
    }
    // What nibble n gives alone at each of the word's four nibbles, the key counted once (in
    // the lowest).
    const auto alone = [&](unsigned n, unsigned nibble) {
        const std::uint16_t v = transform(static_cast<std::uint16_t>(n << (kNibbleBits * nibble)));
        return static_cast<std::uint16_t>(nibble == 0 ? v : v ^ ofZero);
    };
    detail::WordByteNibbles& first = wordNibbles_.first;
    detail::WordByteNibbles& second = wordNibbles_.second;
    for (unsigned n = 0; n < kNibbleValues; ++n) {
        first.ownLow[n] = highByte(alone(n, 2));
        first.ownHigh[n] = highByte(alone(n, 3));
        first.otherLow[n] = highByte(alone(n, 0));
        first.otherHigh[n] = highByte(alone(n, 1));
        second.ownLow[n] = lowByte(alone(n, 0));
        second.ownHigh[n] = lowByte(alone(n, 1));
        second.otherLow[n] = lowByte(alone(n, 2));
        second.otherHigh[n] = lowByte(alone(n, 3));
    }
}

std::uint16_t DataLines::value(std::uint16_t unit) const {
    if (width_ == kByteDataLines) {
        return bytes_[unit & 0xFF];
    }
    return detail::rawBE16(
        static_cast<std::uint16_t>(highRaw_[unit >> kByteBits] ^ lowRaw_[unit & 0xFF]));
}

void DataLines::apply(std::span<std::uint8_t> chunk, DataLinesKernel kernel) const {
    std::uint8_t* const p = chunk.data();
    const std::size_t size = chunk.size();
    const bool bytes = width_ == kByteDataLines;
    std::size_t done = 0;
    switch (kernel) {
    case DataLinesKernel::Table:
        break;
    case DataLinesKernel::Ssse3:
        done = bytes ? detail::shuffleBytesSsse3(byteNibbles_, p, size)
                     : detail::shuffleWordsSsse3(wordNibbles_, p, size);
        break;
    case DataLinesKernel::Avx2:
        done = bytes ? detail::shuffleBytesAvx2(byteNibbles_, p, size)
                     : detail::shuffleWordsAvx2(wordNibbles_, p, size);
        break;
    }
    applyTables(p + done, size - done);
}

void DataLines::applyTables(std::uint8_t* const p, const std::size_t size) const {
    // Eight bytes are loaded and stored at once: a store per byte would be reloaded by the
    // next byte's lookup, since the table might be what it changed, and ran a fifth slower.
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
