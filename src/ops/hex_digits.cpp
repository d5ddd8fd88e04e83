#include "ops/hex_digits.h"

#include <array>
#include <cstring>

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

} // namespace

void encodeHexDigits(std::span<const std::uint8_t> bytes, char* out) {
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

std::ptrdiff_t decodeHexDigits(const char* text, std::span<std::uint8_t> out) {
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    std::uint16_t bad = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint16_t value = kPairValues[in[2 * i] + 256u * in[2 * i + 1]];
        bad |= value;
        out[i] = static_cast<std::uint8_t>(value);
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

int hexDigitValue(char c) {
    const std::uint16_t v = kValues[static_cast<unsigned char>(c)];
    return (v & kNotDigit) ? -1 : v;
}

} // namespace morvane::ops
