#pragma once

// Internal to src/ops: affine maps of bytes and of big-endian words by byte shuffles.
//
// A bit permutation followed by an XOR is affine over single bits, so the value of a byte is
// the XOR of what its two nibbles give alone (the constant folded into one of them): two
// 16-entry tables, each one shuffle instruction's lookup. A big-endian word's result byte
// likewise is the XOR of what the four nibbles of the word give for that byte. The shuffles
// run on x86 CPUs that have them (checked at run time); elsewhere nothing is offered.

#include <array>
#include <cstddef>
#include <cstdint>

namespace morvane::ops::detail {

using Nibbles = std::array<std::uint8_t, 16>;

// A byte b becomes low[b & 15] ^ high[b >> 4].
struct ByteNibbles {
    Nibbles low{};
    Nibbles high{};
};

// The tables of one byte of a word: of its own nibbles and of the other byte's; the byte
// becomes ownLow[own & 15] ^ ownHigh[own >> 4] ^ otherLow[other & 15] ^ otherHigh[other >> 4].
struct WordByteNibbles {
    Nibbles ownLow{};
    Nibbles ownHigh{};
    Nibbles otherLow{};
    Nibbles otherHigh{};
};

// For the first (high) and the second (low) byte of each big-endian word.
struct WordNibbles {
    WordByteNibbles first;
    WordByteNibbles second;
};

// What this CPU can run.
bool cpuHasSsse3();
bool cpuHasAvx2();

// Each maps the whole vectors (16 or 32 bytes) at the start of [p, p + size) in place and
// returns the bytes it did; the rest is the caller's. Called only where the CPU has them.
std::size_t shuffleBytesSsse3(const ByteNibbles& tables, std::uint8_t* p, std::size_t size);
std::size_t shuffleBytesAvx2(const ByteNibbles& tables, std::uint8_t* p, std::size_t size);
std::size_t shuffleWordsSsse3(const WordNibbles& tables, std::uint8_t* p, std::size_t size);
std::size_t shuffleWordsAvx2(const WordNibbles& tables, std::uint8_t* p, std::size_t size);

} // namespace morvane::ops::detail
