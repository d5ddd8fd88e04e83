// The folding kernel, compiled for PCLMULQDQ and SSSE3 alone: the rest of the program keeps its
// plain x86-64 code and runs on any CPU; this runs only where the CPU has both.

#include "ops/checksums/crc_fold.h"

namespace morvane::ops {

CrcFoldKeys crcFoldKeys(std::uint32_t poly) {
    constexpr unsigned kFirstPower = 128;
    constexpr unsigned kPowerStep = 64;
    CrcFoldKeys keys;
    keys.poly = poly;
    const std::uint64_t full = (std::uint64_t{1} << 32) | poly;
    std::uint64_t r = 1; // x^0
    unsigned k = 0;
    for (std::size_t i = 0; i < keys.powers.size(); ++i) {
        for (const unsigned target = kFirstPower + kPowerStep * static_cast<unsigned>(i);
             k < target; ++k) {
            r <<= 1;
            if ((r >> 32) & 1) {
                r ^= full;
            }
        }
        keys.powers[i] = r;
    }
    return keys;
}

} // namespace morvane::ops

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>

#ifdef __clang__
#pragma clang attribute push(__attribute__((target("pclmul,ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("pclmul,ssse3")
#endif

namespace morvane::ops {
namespace {

constexpr std::size_t kBlock = 64;
constexpr std::size_t kLane = 16;
constexpr unsigned kTopBit = 31;

__m128i bitsReversedInBytes(__m128i v) {
    const __m128i low = _mm_set_epi8(15, 7, 11, 3, 13, 5, 9, 1, 14, 6, 10, 2, 12, 4, 8, 0);
    const __m128i high = _mm_slli_epi16(low, 4); // each entry's nibble moved up, in its byte
    const __m128i mask = _mm_set1_epi8(0x0F);
    const __m128i lo = _mm_and_si128(v, mask);
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), mask);
    return _mm_or_si128(_mm_shuffle_epi8(high, lo), _mm_shuffle_epi8(low, hi));
}

// 16 bytes as a polynomial: the first byte's top bit is the integer's bit 127.
__m128i load(const std::uint8_t* p, bool reflectBytes) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (reflectBytes) {
        v = bitsReversedInBytes(v);
    }
    return _mm_shuffle_epi8(v, reverse);
}

// a(x) * x^d mod P, up to 96 bits: the high half times x^(d+64), the low half times x^d.
__m128i fold(__m128i a, __m128i key) {
    return _mm_xor_si128(_mm_clmulepi64_si128(a, key, 0x11), _mm_clmulepi64_si128(a, key, 0x00));
}

__m128i key(const CrcFoldKeys& keys, std::size_t low) {
    return _mm_set_epi64x(static_cast<long long>(keys.powers[low + 1]),
                          static_cast<long long>(keys.powers[low]));
}

} // namespace

bool crcFoldAvailable() {
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
}

std::uint32_t crcFold(const CrcFoldKeys& keys, std::uint32_t reg, const std::uint8_t* data,
                      std::size_t blocks, bool reflectBytes) {
    if (blocks == 0) {
        return reg;
    }
    __m128i x[4];
    for (std::size_t i = 0; i < 4; ++i) {
        x[i] = load(data + kLane * i, reflectBytes);
    }
    // The register joins the message's first 32 bits: reg x^n = those bits' share of M x^32.
    x[0] = _mm_xor_si128(x[0], _mm_set_epi32(static_cast<int>(reg), 0, 0, 0));
    const __m128i by512 = key(keys, 6);
    for (std::size_t b = 1; b < blocks; ++b) {
        const std::uint8_t* p = data + b * kBlock;
        for (std::size_t i = 0; i < 4; ++i) {
            x[i] = _mm_xor_si128(fold(x[i], by512), load(p + kLane * i, reflectBytes));
        }
    }
    const __m128i folded =
        _mm_xor_si128(_mm_xor_si128(fold(x[0], key(keys, 4)), fold(x[1], key(keys, 2))),
                      _mm_xor_si128(fold(x[2], key(keys, 0)), x[3]));
    // The 128 bits left are a message of their own: its CRC from 0, bit by bit.
    alignas(16) std::uint64_t halves[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(halves), folded);
    std::uint32_t r = 0;
    for (int half = 1; half >= 0; --half) {
        for (int bit = 63; bit >= 0; --bit) {
            const std::uint32_t in = static_cast<std::uint32_t>(halves[half] >> bit) & 1;
            const std::uint32_t top = (r >> kTopBit) ^ in;
            r = (r << 1) ^ (top != 0 ? keys.poly : 0);
        }
    }
    return r;
}

} // namespace morvane::ops

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

namespace morvane::ops {

bool crcFoldAvailable() {
    return false;
}

std::uint32_t crcFold(const CrcFoldKeys&, std::uint32_t reg, const std::uint8_t*, std::size_t,
                      bool) {
    return reg;
}

} // namespace morvane::ops

#endif
