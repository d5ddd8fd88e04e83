// The nibble shuffles on 32 bytes at a time, compiled for AVX2 alone: the rest of the program
// keeps its plain x86-64 code and runs on any CPU; these run only where the CPU has AVX2.

#include "ops/lines/nibble_shuffle.h"

#include <cstddef>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>

// Everything included above stays plain; what follows takes AVX2.
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "ops/lines/nibble_kernels.h"

namespace morvane::ops::detail {
namespace {

struct Avx2 {
    using Reg = __m256i;
    static constexpr std::size_t kWidth = sizeof(Reg);
    // The 16-entry table in both lanes: the shuffle looks up within each 16-byte lane.
    static Reg table(const Nibbles& t) {
        return _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data())));
    }
    static Reg load(const std::uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const Reg*>(p));
    }
    static void store(std::uint8_t* p, Reg v) { _mm256_storeu_si256(reinterpret_cast<Reg*>(p), v); }
    static Reg bytes(char b) { return _mm256_set1_epi8(b); }
    static Reg words(short w) { return _mm256_set1_epi16(w); }
    static Reg bitAnd(Reg a, Reg b) { return _mm256_and_si256(a, b); }
    static Reg bitXor(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
    // Each byte's high nibble down to its low one (the bits shifted in from the next byte are
    // masked off by the caller).
    static Reg shiftNibble(Reg v) { return _mm256_srli_epi16(v, 4); }
    static Reg lookup(Reg table, Reg index) { return _mm256_shuffle_epi8(table, index); }
    // The byte order that exchanges the two bytes of every word, in both lanes.
    static Reg pairSwap() {
        return _mm256_broadcastsi128_si256(
            _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    }
    // a's bytes where mask has FF, b's elsewhere.
    static Reg select(Reg mask, Reg a, Reg b) { return _mm256_blendv_epi8(b, a, mask); }
};

} // namespace

std::size_t shuffleBytesAvx2(const ByteNibbles& tables, std::uint8_t* p, std::size_t size) {
    return shuffleBytes<Avx2>(tables, p, size);
}

std::size_t shuffleWordsAvx2(const WordNibbles& tables, std::uint8_t* p, std::size_t size) {
    return shuffleWords<Avx2>(tables, p, size);
}

} // namespace morvane::ops::detail

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
