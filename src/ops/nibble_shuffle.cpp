// The loops are compiled for their instruction sets one function at a time, so the rest of
// the program keeps its plain x86-64 code and runs on any CPU.

#include "ops/nibble_shuffle.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define MORVANE_NIBBLE_SHUFFLES 1
#include <immintrin.h>
#endif

namespace morvane::ops::detail {

#ifdef MORVANE_NIBBLE_SHUFFLES

namespace {

constexpr char kLowNibbleMask = 0x0F;
// The even bytes of a vector: the first byte of each word (x86 is little-endian).
constexpr short kFirstBytesMask = 0x00FF;

#define MORVANE_SSSE3 __attribute__((target("ssse3")))
#define MORVANE_AVX2 __attribute__((target("avx2")))

MORVANE_SSSE3 __m128i load16(const Nibbles& table) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data()));
}
MORVANE_AVX2 __m256i load32(const Nibbles& table) {
    return _mm256_broadcastsi128_si256(load16(table));
}

// The tables of one byte of a word, loaded.
struct Loaded16 {
    __m128i ownLow, ownHigh, otherLow, otherHigh;
};
struct Loaded32 {
    __m256i ownLow, ownHigh, otherLow, otherHigh;
};

MORVANE_SSSE3 Loaded16 load16(const WordByteNibbles& t) {
    return {load16(t.ownLow), load16(t.ownHigh), load16(t.otherLow), load16(t.otherHigh)};
}
MORVANE_AVX2 Loaded32 load32(const WordByteNibbles& t) {
    return {load32(t.ownLow), load32(t.ownHigh), load32(t.otherLow), load32(t.otherHigh)};
}

// One byte of each word: own and other nibbles through its tables.
MORVANE_SSSE3 __m128i wordByte(const Loaded16& t, __m128i low, __m128i high, __m128i otherLow,
                               __m128i otherHigh) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_shuffle_epi8(t.ownLow, low), _mm_shuffle_epi8(t.ownHigh, high)),
        _mm_xor_si128(_mm_shuffle_epi8(t.otherLow, otherLow),
                      _mm_shuffle_epi8(t.otherHigh, otherHigh)));
}
MORVANE_AVX2 __m256i wordByte(const Loaded32& t, __m256i low, __m256i high, __m256i otherLow,
                              __m256i otherHigh) {
    return _mm256_xor_si256(
        _mm256_xor_si256(_mm256_shuffle_epi8(t.ownLow, low), _mm256_shuffle_epi8(t.ownHigh, high)),
        _mm256_xor_si256(_mm256_shuffle_epi8(t.otherLow, otherLow),
                         _mm256_shuffle_epi8(t.otherHigh, otherHigh)));
}

// The byte order that exchanges the two bytes of every word.
MORVANE_SSSE3 __m128i pairSwap16() {
    return _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
}
MORVANE_AVX2 __m256i pairSwap32() {
    return _mm256_broadcastsi128_si256(pairSwap16());
}

} // namespace

bool cpuHasSsse3() {
    return __builtin_cpu_supports("ssse3");
}

bool cpuHasAvx2() {
    return __builtin_cpu_supports("avx2");
}

MORVANE_SSSE3 std::size_t shuffleBytesSsse3(const ByteNibbles& tables, std::uint8_t* p,
                                            std::size_t size) {
    constexpr std::size_t kWidth = sizeof(__m128i);
    const __m128i low = load16(tables.low);
    const __m128i high = load16(tables.high);
    const __m128i mask = _mm_set1_epi8(kLowNibbleMask);
    std::size_t i = 0;
    for (; i + kWidth <= size; i += kWidth) {
        auto* const at = reinterpret_cast<__m128i*>(p + i);
        const __m128i v = _mm_loadu_si128(at);
        const __m128i lo = _mm_and_si128(v, mask);
        const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), mask);
        _mm_storeu_si128(at, _mm_xor_si128(_mm_shuffle_epi8(low, lo), _mm_shuffle_epi8(high, hi)));
    }
    return i;
}

MORVANE_AVX2 std::size_t shuffleBytesAvx2(const ByteNibbles& tables, std::uint8_t* p,
                                          std::size_t size) {
    constexpr std::size_t kWidth = sizeof(__m256i);
    const __m256i low = load32(tables.low);
    const __m256i high = load32(tables.high);
    const __m256i mask = _mm256_set1_epi8(kLowNibbleMask);
    std::size_t i = 0;
    for (; i + kWidth <= size; i += kWidth) {
        auto* const at = reinterpret_cast<__m256i*>(p + i);
        const __m256i v = _mm256_loadu_si256(at);
        const __m256i lo = _mm256_and_si256(v, mask);
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), mask);
        _mm256_storeu_si256(
            at, _mm256_xor_si256(_mm256_shuffle_epi8(low, lo), _mm256_shuffle_epi8(high, hi)));
    }
    return i;
}

MORVANE_SSSE3 std::size_t shuffleWordsSsse3(const WordNibbles& tables, std::uint8_t* p,
                                            std::size_t size) {
    constexpr std::size_t kWidth = sizeof(__m128i);
    const Loaded16 first = load16(tables.first);
    const Loaded16 second = load16(tables.second);
    const __m128i mask = _mm_set1_epi8(kLowNibbleMask);
    const __m128i swap = pairSwap16();
    const __m128i firstBytes = _mm_set1_epi16(kFirstBytesMask);
    std::size_t i = 0;
    for (; i + kWidth <= size; i += kWidth) {
        auto* const at = reinterpret_cast<__m128i*>(p + i);
        const __m128i v = _mm_loadu_si128(at);
        const __m128i lo = _mm_and_si128(v, mask);
        const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), mask);
        const __m128i otherLo = _mm_shuffle_epi8(lo, swap);
        const __m128i otherHi = _mm_shuffle_epi8(hi, swap);
        const __m128i f = wordByte(first, lo, hi, otherLo, otherHi);
        const __m128i s = wordByte(second, lo, hi, otherLo, otherHi);
        _mm_storeu_si128(
            at, _mm_or_si128(_mm_and_si128(firstBytes, f), _mm_andnot_si128(firstBytes, s)));
    }
    return i;
}

MORVANE_AVX2 std::size_t shuffleWordsAvx2(const WordNibbles& tables, std::uint8_t* p,
                                          std::size_t size) {
    constexpr std::size_t kWidth = sizeof(__m256i);
    const Loaded32 first = load32(tables.first);
    const Loaded32 second = load32(tables.second);
    const __m256i mask = _mm256_set1_epi8(kLowNibbleMask);
    const __m256i swap = pairSwap32();
    const __m256i firstBytes = _mm256_set1_epi16(kFirstBytesMask);
    std::size_t i = 0;
    for (; i + kWidth <= size; i += kWidth) {
        auto* const at = reinterpret_cast<__m256i*>(p + i);
        const __m256i v = _mm256_loadu_si256(at);
        const __m256i lo = _mm256_and_si256(v, mask);
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), mask);
        const __m256i otherLo = _mm256_shuffle_epi8(lo, swap);
        const __m256i otherHi = _mm256_shuffle_epi8(hi, swap);
        const __m256i f = wordByte(first, lo, hi, otherLo, otherHi);
        const __m256i s = wordByte(second, lo, hi, otherLo, otherHi);
        _mm256_storeu_si256(at, _mm256_blendv_epi8(s, f, firstBytes));
    }
    return i;
}

#else

bool cpuHasSsse3() {
    return false;
}

bool cpuHasAvx2() {
    return false;
}

std::size_t shuffleBytesSsse3(const ByteNibbles&, std::uint8_t*, std::size_t) {
    return 0;
}
std::size_t shuffleBytesAvx2(const ByteNibbles&, std::uint8_t*, std::size_t) {
    return 0;
}
std::size_t shuffleWordsSsse3(const WordNibbles&, std::uint8_t*, std::size_t) {
    return 0;
}
std::size_t shuffleWordsAvx2(const WordNibbles&, std::uint8_t*, std::size_t) {
    return 0;
}

#endif

} // namespace morvane::ops::detail
