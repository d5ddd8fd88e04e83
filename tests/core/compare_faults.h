#pragma once

// Faults a chip read can have, made on purpose: stuck bits, flips of one direction, address
// lines stuck or mirrored, overdumps, moved blocks; and images to make them on, random and
// code-like.

#include "test_support.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string_view>

namespace morvane::testing_support {

// A 68000-like ROM: code words with their operands, strings, a table of pointers, and erased
// space at the end.
inline Bytes codeLike(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    constexpr std::uint16_t kOpcodes[] = {0x4E75, 0x4E56, 0x4E5E, 0x48E7, 0x4CDF, 0x4EB9,
                                          0x4EF9, 0x2F0E, 0x6100, 0x6700, 0x6600, 0x203C,
                                          0x7000, 0x7201, 0xB0AE, 0x41F9, 0x3028, 0x2D40};
    constexpr std::string_view kTexts[] = {"Please wait", "Insert disk", "ROM CHECK OK",
                                           "Copyright (C) 1991", "Press START"};
    Bytes image;
    image.reserve(size);
    const std::size_t used = size - size / 8;
    while (image.size() < used) {
        const unsigned kind = random() % 16;
        if (kind == 0) {
            const std::string_view text = kTexts[random() % std::size(kTexts)];
            image.insert(image.end(), text.begin(), text.end());
            image.push_back(0);
        } else if (kind == 1) {
            const std::uint32_t pointer = 0x00FC0000 + (random() % 0x10000) * 2;
            for (int shift = 24; shift >= 0; shift -= 8) {
                image.push_back(static_cast<std::uint8_t>(pointer >> shift));
            }
        } else {
            const std::uint16_t op = kOpcodes[random() % std::size(kOpcodes)];
            image.push_back(static_cast<std::uint8_t>(op >> 8));
            image.push_back(static_cast<std::uint8_t>(op));
            if (random() % 3 == 0) {
                image.push_back(static_cast<std::uint8_t>(random()));
                image.push_back(static_cast<std::uint8_t>(random()));
            }
        }
    }
    image.resize(used);
    image.resize(size, 0xFF);
    return image;
}

// Data line `bit` reading `level` everywhere.
inline Bytes stuckBit(Bytes image, unsigned bit, bool level) {
    for (auto& b : image) {
        b = static_cast<std::uint8_t>(level ? b | (1U << bit) : b & ~(1U << bit));
    }
    return image;
}

// `count` bits flipped at random places, only those that read `from` (1: charge loss, 1 -> 0),
// optionally only at addresses where address line `line` is 1.
inline Bytes flips(Bytes image, std::size_t count, bool from, unsigned seed, int line = -1) {
    std::mt19937 random(seed);
    std::size_t done = 0;
    while (done < count) {
        std::size_t at = random() % image.size();
        if (line >= 0) {
            at |= std::size_t{1} << line;
            if (at >= image.size()) {
                continue;
            }
        }
        const unsigned bit = random() % 8;
        if (((image[at] >> bit) & 1U) == (from ? 1U : 0U)) {
            image[at] = static_cast<std::uint8_t>(image[at] ^ (1U << bit));
            ++done;
        }
    }
    return image;
}

// Address line `line` held at `level`: the bytes where it is the other level are not read.
inline Bytes stuckAddress(const Bytes& image, unsigned line, bool level) {
    Bytes out(image.size());
    const std::size_t bit = std::size_t{1} << line;
    for (std::size_t q = 0; q < out.size(); ++q) {
        out[q] = image[level ? q | bit : q & ~bit];
    }
    return out;
}

// The address lines of `mask` inverted: byte q is the byte at q ^ mask.
inline Bytes invertedAddress(const Bytes& image, std::size_t mask) {
    Bytes out(image.size());
    for (std::size_t q = 0; q < out.size(); ++q) {
        out[q] = image[q ^ mask];
    }
    return out;
}

inline Bytes repeated(const Bytes& image, std::size_t copies) {
    Bytes out;
    for (std::size_t c = 0; c < copies; ++c) {
        out.insert(out.end(), image.begin(), image.end());
    }
    return out;
}

// Byte q of the result is byte (q + by) mod size.
inline Bytes rotated(const Bytes& image, std::size_t by) {
    Bytes out(image);
    std::rotate(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(by), out.end());
    return out;
}

inline Bytes part(const Bytes& image, std::size_t offset, std::size_t length) {
    return Bytes(image.begin() + static_cast<std::ptrdiff_t>(offset),
                 image.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

// `image` at `offset` of erased space `size` bytes long.
inline Bytes embedded(const Bytes& image, std::size_t offset, std::size_t size) {
    Bytes out(size, 0xFF);
    std::copy(image.begin(), image.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
    return out;
}

} // namespace morvane::testing_support
