#include "ops/records/digits.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane::ops {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// The two digits of every byte value.
constexpr auto kPairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (int b = 0; b < 256; ++b) {
        pairs[b] = {kDigits[b >> 4], kDigits[b & 0xF]};
    }
    return pairs;
}();

// Every character's digit value; kNotDigit marks the others, a bit no digit value has, so that
// one test of a whole run's OR finds any bad character.
constexpr std::uint16_t kNotDigit = 0x100;
constexpr auto kValues = [] {
    std::array<std::uint16_t, 256> values{};
    for (auto& v : values) {
        v = kNotDigit;
    }
    for (int d = 0; d < 10; ++d) {
        values['0' + d] = static_cast<std::uint16_t>(d);
    }
    for (int d = 0; d < 6; ++d) {
        values['A' + d] = static_cast<std::uint16_t>(10 + d);
        values['a' + d] = static_cast<std::uint16_t>(10 + d);
    }
    return values;
}();

// The byte of every pair of characters, indexed by the first plus 256 × the second; kNotDigit
// marks pairs that are not two digits. One lookup per byte where two lookups and a shift were.
constexpr auto kPairValues = [] {
    std::array<std::uint16_t, 256 * 256> values{};
    for (int second = 0; second < 256; ++second) {
        for (int first = 0; first < 256; ++first) {
            const std::uint16_t hi = kValues[first];
            const std::uint16_t lo = kValues[second];
            values[first + 256 * second] =
                ((hi | lo) & kNotDigit) ? kNotDigit : static_cast<std::uint16_t>((hi << 4) | lo);
        }
    }
    return values;
}();

#if defined(__SSE2__)
// 16 bytes at a time: the 32 digits of 16 bytes, or the 16 bytes of 32 digits. Every x86-64
// processor has these instructions.
constexpr std::size_t kVector = 16;

// The upper-case digits of the nibbles (each 0..15) in `nibbles`.
__m128i digitsOf(__m128i nibbles) {
    const __m128i letters = _mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')),
                        _mm_and_si128(letters, _mm_set1_epi8('A' - '0' - 10)));
}

void encodeVector(const std::uint8_t* in, char* out) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i low = digitsOf(_mm_and_si128(bytes, _mm_set1_epi8(0x0F)));
    const __m128i high = digitsOf(_mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(high, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kVector), _mm_unpackhi_epi8(high, low));
}

// x <= limit for each unsigned byte.
__m128i atMost(__m128i x, std::uint8_t limit) {
    return _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(static_cast<char>(limit))), x);
}

// The values of 16 characters (either case), and in `bad` the lanes that are no digit.
__m128i valuesOf(__m128i chars, __m128i& bad) {
    const __m128i decimal = _mm_sub_epi8(chars, _mm_set1_epi8('0'));
    const __m128i letter =
        _mm_sub_epi8(_mm_or_si128(chars, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isDecimal = atMost(decimal, 9);
    const __m128i isLetter = atMost(letter, 5);
    bad = _mm_or_si128(bad, _mm_andnot_si128(_mm_or_si128(isDecimal, isLetter),
                                             _mm_set1_epi8(static_cast<char>(0xFF))));
    return _mm_or_si128(_mm_and_si128(isDecimal, decimal),
                        _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
}

// Pairs of values (first the high nibble) as 8 bytes, one in each 16-bit lane.
__m128i pairsOf(__m128i values) {
    return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00FF)), 4),
                        _mm_srli_epi16(values, 8));
}

// Decodes 32 digits into 16 bytes, kept in `bytes` too; false if any is no digit (the bytes are
// then meaningless).
bool decodeVector(const unsigned char* in, std::uint8_t* out, __m128i& bytes) {
    __m128i bad = _mm_setzero_si128();
    const __m128i first = valuesOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), bad);
    const __m128i second =
        valuesOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + kVector)), bad);
    bytes = _mm_packus_epi16(pairsOf(first), pairsOf(second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    return _mm_movemask_epi8(bad) == 0;
}

// Adds the byte sums of `bytes` to the two 64-bit lanes of `sums`.
__m128i addSums(__m128i sums, __m128i bytes) {
    return _mm_add_epi64(sums, _mm_sad_epu8(bytes, _mm_setzero_si128()));
}

unsigned totalOf(__m128i sums) {
    return static_cast<unsigned>(_mm_cvtsi128_si32(sums) +
                                 _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
}

// Keeps the last `count` (0..16) bytes of a vector: a window into 16 zeros and 16 ones.
constexpr std::array<std::uint8_t, 2 * kVector> kLastBytes = [] {
    std::array<std::uint8_t, 2 * kVector> mask{};
    for (std::size_t i = kVector; i < mask.size(); ++i) {
        mask[i] = 0xFF;
    }
    return mask;
}();
#endif

} // namespace

void encodeHexDigits(std::span<const std::uint8_t> bytes, char* out) {
#if defined(__SSE2__)
    while (bytes.size() >= kVector) {
        encodeVector(bytes.data(), out);
        bytes = bytes.subspan(kVector);
        out += 2 * kVector;
    }
#endif
    for (const std::uint8_t b : bytes) {
        std::memcpy(out, kPairs[b].data(), 2);
        out += 2;
    }
}

void encodeHexNumber(std::uint64_t value, int digits, char* out) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = kDigits[value & 0xF];
        value >>= 4;
    }
}

std::ptrdiff_t decodeHexDigits(const char* text, std::span<std::uint8_t> out, std::uint8_t* sum) {
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    std::uint16_t bad = 0;
    std::size_t i = 0;
    unsigned total = 0;
#if defined(__SSE2__)
    __m128i sums = _mm_setzero_si128();
    __m128i bytes;
    for (; i + kVector <= out.size(); i += kVector) {
        if (!decodeVector(in + 2 * i, out.data() + i, bytes)) {
            bad = kNotDigit;
        }
        sums = addSums(sums, bytes);
    }
    // The tail as one more vector that overlaps the last (a record of 21 bytes: 16 + 5), its
    // bytes counted once.
    if (i < out.size() && out.size() >= kVector) {
        const std::size_t tail = out.size() - i;
        if (!decodeVector(in + 2 * (out.size() - kVector), out.data() + out.size() - kVector,
                          bytes)) {
            bad = kNotDigit;
        }
        const __m128i keep =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLastBytes.data() + tail));
        sums = addSums(sums, _mm_and_si128(bytes, keep));
        i = out.size();
    }
    total = totalOf(sums);
#endif
    for (; i < out.size(); ++i) {
        const std::uint16_t value = kPairValues[in[2 * i] + 256u * in[2 * i + 1]];
        bad |= value;
        out[i] = static_cast<std::uint8_t>(value);
        total += value;
    }
    if (sum != nullptr) {
        *sum = static_cast<std::uint8_t>(total);
    }
    if ((bad & kNotDigit) == 0) {
        return -1;
    }
    for (std::size_t i = 0; i < 2 * out.size(); ++i) {
        if (kValues[in[i]] & kNotDigit) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

std::uint8_t byteSum(std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, as two sums of eight in one instruction.
    __m128i sums = _mm_setzero_si128();
    for (; i + kVector <= bytes.size(); i += kVector) {
        sums = addSums(sums, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i)));
    }
    sum = totalOf(sums);
#endif
    for (; i < bytes.size(); ++i) {
        sum += bytes[i];
    }
    return static_cast<std::uint8_t>(sum);
}

int hexDigitValue(char c) {
    const std::uint16_t v = kValues[static_cast<unsigned char>(c)];
    return (v & kNotDigit) ? -1 : v;
}

} // namespace morvane::ops
