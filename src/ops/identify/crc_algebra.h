#pragma once

// CRC-32 (ISO-HDLC, as zip and the DATs give it) as arithmetic on finished values: joining the
// CRCs of two parts, the CRC of a run of one byte, and a part moved by one byte. These let many
// views of an image take their CRC from the CRCs of its parts, without hashing bytes again.

#include <cstdint>
#include <span>

namespace morvane::ops::identify {

// The CRC-32 of `bytes` continued from `crc` (0 to start).
std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// The CRC-32 of A then B, from crc(A), crc(B) and the length of B.
std::uint32_t crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB);

// The CRC-32 of `count` bytes that are all `value`.
std::uint32_t crc32Run(std::uint8_t value, std::uint64_t count);

// The CRC-32 of the bytes of a message M (crc(M) = `crc`, `length` bytes) each XORed with
// `value`: CRC-32 is affine, so crc(M ^ V) = crc(M) ^ crc(V) ^ crc(zeros).
std::uint32_t crc32Xor(std::uint32_t crc, std::uint8_t value, std::uint64_t length);

// A message of `length` bytes whose last byte is zero, moved one byte on: from crc(M ‖ 00)
// = `crc`, the CRC of 00 ‖ M. (A byte lane spread over zeros at the even positions gives the
// same lane at the odd ones.)
std::uint32_t crc32ShiftLater(std::uint32_t crc, std::uint64_t length);

} // namespace morvane::ops::identify
