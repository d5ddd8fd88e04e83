#pragma once

// Internal to the nibble shuffles: their loops, written once over a vector width's operations
// V (16 bytes with SSSE3, 32 with AVX2). Each file that compiles them for one instruction set
// includes this after its other headers and under its target pragma, so that only these loops
// take that instruction set; they are in an unnamed namespace, one copy per such file.

#include "ops/lines/nibble_shuffle.h"

#include <cstddef>
#include <cstdint>

namespace morvane::ops::detail {
namespace {

constexpr char kLowNibbleMask = 0x0F;
// The even bytes of a vector: the first byte of each word (x86 is little-endian).
constexpr short kFirstBytesMask = 0x00FF;

// The tables of one byte of a word, loaded.
template <class V> struct LoadedWordByte { typename V::Reg ownLow, ownHigh, otherLow, otherHigh; };

template <class V> LoadedWordByte<V> loadWordByte(const WordByteNibbles& t) {
    return {V::table(t.ownLow), V::table(t.ownHigh), V::table(t.otherLow), V::table(t.otherHigh)};
}

// One byte of each word: own and other nibbles through its tables.
template <class V>
typename V::Reg wordByte(const LoadedWordByte<V>& t, typename V::Reg low, typename V::Reg high,
                         typename V::Reg otherLow, typename V::Reg otherHigh) {
    return V::bitXor(V::bitXor(V::lookup(t.ownLow, low), V::lookup(t.ownHigh, high)),
                     V::bitXor(V::lookup(t.otherLow, otherLow), V::lookup(t.otherHigh, otherHigh)));
}

template <class V>
std::size_t shuffleBytes(const ByteNibbles& tables, std::uint8_t* p, std::size_t size) {
    const typename V::Reg low = V::table(tables.low);
    const typename V::Reg high = V::table(tables.high);
    const typename V::Reg mask = V::bytes(kLowNibbleMask);
    std::size_t i = 0;
    for (; i + V::kWidth <= size; i += V::kWidth) {
        const typename V::Reg v = V::load(p + i);
        const typename V::Reg lo = V::bitAnd(v, mask);
        const typename V::Reg hi = V::bitAnd(V::shiftNibble(v), mask);
        V::store(p + i, V::bitXor(V::lookup(low, lo), V::lookup(high, hi)));
    }
    return i;
}

template <class V>
std::size_t shuffleWords(const WordNibbles& tables, std::uint8_t* p, std::size_t size) {
    const LoadedWordByte<V> first = loadWordByte<V>(tables.first);
    const LoadedWordByte<V> second = loadWordByte<V>(tables.second);
    const typename V::Reg mask = V::bytes(kLowNibbleMask);
    const typename V::Reg swap = V::pairSwap();
    const typename V::Reg firstBytes = V::words(kFirstBytesMask);
    std::size_t i = 0;
    for (; i + V::kWidth <= size; i += V::kWidth) {
        const typename V::Reg v = V::load(p + i);
        const typename V::Reg lo = V::bitAnd(v, mask);
        const typename V::Reg hi = V::bitAnd(V::shiftNibble(v), mask);
        const typename V::Reg otherLo = V::lookup(lo, swap);
        const typename V::Reg otherHi = V::lookup(hi, swap);
        const typename V::Reg f = wordByte<V>(first, lo, hi, otherLo, otherHi);
        const typename V::Reg s = wordByte<V>(second, lo, hi, otherLo, otherHi);
        V::store(p + i, V::select(firstBytes, f, s));
    }
    return i;
}

} // namespace
} // namespace morvane::ops::detail
