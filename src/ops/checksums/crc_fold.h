#pragma once

// CRCs by carry-less multiplication: 64 bytes folded per step with PCLMULQDQ, for any polynomial
// of the catalogue. The register is the most-significant-bit-first one of 32 bits (a narrower
// CRC in its top bits, its polynomial shifted up alike); a reflected CRC is the same register
// mirrored over bit-reversed bytes, so one kernel serves both.

#include <array>
#include <cstddef>
#include <cstdint>

namespace morvane::ops {

// x^k mod P for the fold distances, P = x^32 + poly (poly: the low 32 coefficients).
struct CrcFoldKeys {
    std::uint32_t poly = 0;
    // x^128, x^192, x^256, x^320, x^384, x^448, x^512, x^576 mod P.
    std::array<std::uint64_t, 8> powers{};
};

CrcFoldKeys crcFoldKeys(std::uint32_t poly);

// Whether this CPU runs the kernel (PCLMULQDQ and SSSE3).
bool crcFoldAvailable();

// The register after `blocks` 64-byte blocks at `data`, from `reg`; `reflectBytes` reverses the
// bits of each byte first. Only where crcFoldAvailable().
std::uint32_t crcFold(const CrcFoldKeys& keys, std::uint32_t reg, const std::uint8_t* data,
                      std::size_t blocks, bool reflectBytes);

} // namespace morvane::ops
