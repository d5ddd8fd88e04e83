#pragma once

// Hex digits of record files, a run of bytes at a time through tables (never a formatted print
// or scan per byte: the record codecs spend most of their time here).

#include <cstddef>
#include <cstdint>
#include <span>

namespace morvane::ops {

// Writes the 2 × bytes.size() upper-case digits of `bytes` to `out`.
void encodeHexDigits(std::span<const std::uint8_t> bytes, char* out);

// Writes `value` as exactly `digits` upper-case digits (its low 4 × digits bits) to `out`.
void encodeHexNumber(std::uint64_t value, int digits, char* out);

// Reads out.size() bytes from the 2 × out.size() digits at `text`, either case. Returns the index
// into `text` of the first character that is not a hex digit, or -1 when all are. With `sum`,
// also gives the bytes' sum modulo 256 (the record checksums), made as they are decoded.
std::ptrdiff_t decodeHexDigits(const char* text, std::span<std::uint8_t> out,
                               std::uint8_t* sum = nullptr);

// The value of one hex digit, or -1.
int hexDigitValue(char c);

// The sum of `bytes` modulo 256, which both record checksums are made of.
std::uint8_t byteSum(std::span<const std::uint8_t> bytes);

} // namespace morvane::ops
