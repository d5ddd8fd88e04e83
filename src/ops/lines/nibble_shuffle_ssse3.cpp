// The nibble shuffles on 16 bytes at a time, compiled for SSSE3 alone: the rest of the program
// keeps its plain x86-64 code and runs on any CPU; these run only where the CPU has SSSE3.

#include "ops/lines/nibble_shuffle.h"

#include <cstddef>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>

// Everything included above stays plain; what follows takes SSSE3.
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif

#include "ops/lines/nibble_kernels.h"

namespace morvane::ops::detail {
namespace {

struct Ssse3 {
    using Reg = __m128i;
    static constexpr std::size_t kWidth = sizeof(Reg);
    static Reg table(const Nibbles& t) {
        return _mm_loadu_si128(reinterpret_cast<const Reg*>(t.data()));
    }
    static Reg load(const std::uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const Reg*>(p));
    }
    static void store(std::uint8_t* p, Reg v) { _mm_storeu_si128(reinterpret_cast<Reg*>(p), v); }
    static Reg bytes(char b) { return _mm_set1_epi8(b); }
    static Reg words(short w) { return _mm_set1_epi16(w); }
    static Reg bitAnd(Reg a, Reg b) { return _mm_and_si128(a, b); }
    static Reg bitXor(Reg a, Reg b) { return _mm_xor_si128(a, b); }
    // Each byte's high nibble down to its low one (the bits shifted in from the next byte are
    // masked off by the caller).
    static Reg shiftNibble(Reg v) { return _mm_srli_epi16(v, 4); }
    static Reg lookup(Reg table, Reg index) { return _mm_shuffle_epi8(table, index); }
    // The byte order that exchanges the two bytes of every word.
    static Reg pairSwap() {
        return _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    }
    // a's bytes where mask has FF, b's elsewhere.
    static Reg select(Reg mask, Reg a, Reg b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }
};

} // namespace

std::size_t shuffleBytesSsse3(const ByteNibbles& tables, std::uint8_t* p, std::size_t size) {
    return shuffleBytes<Ssse3>(tables, p, size);
}

std::size_t shuffleWordsSsse3(const WordNibbles& tables, std::uint8_t* p, std::size_t size) {
    return shuffleWords<Ssse3>(tables, p, size);
}

} // namespace morvane::ops::detail

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
