// Polynomial arithmetic modulo the CRC-32 generator, in the reflected bit order the CRC's
// register uses (bit 31 is x^0). Joining two CRCs multiplies the first by x^(8 * length of the
// second); a table of x^(2^k) makes that O(log length) multiplications.
#include "ops/identify/crc_algebra.h"

#include "ops/checksums/plain_sums.h"

#include <array>
#include <bit>

namespace morvane::ops::identify {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320; // reflected 0x04C11DB7
constexpr std::uint32_t kOne = 0x80000000;        // x^0
constexpr std::uint32_t kX = 0x40000000;          // x^1
// x^-1: x * Q = P + 1, so Q is P without its x^0 term, divided by x.
constexpr std::uint32_t kXInverse = ((kPolynomial ^ kOne) << 1) | 1U;
constexpr std::uint32_t kAllOnes = 0xFFFFFFFF; // the register's start and final XOR
constexpr unsigned kPowerTableSize = 64;

constexpr std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t bit = kOne; bit != 0; bit >>= 1) {
        if ((a & bit) != 0) {
            product ^= b;
        }
        b = (b & 1U) != 0 ? (b >> 1) ^ kPolynomial : b >> 1;
    }
    return product;
}

// kPowers[k] = x^(2^k) mod P.
constexpr std::array<std::uint32_t, kPowerTableSize> makePowers() {
    std::array<std::uint32_t, kPowerTableSize> powers{};
    powers[0] = kX;
    for (unsigned k = 1; k < kPowerTableSize; ++k) {
        powers[k] = multiply(powers[k - 1], powers[k - 1]);
    }
    return powers;
}
constexpr std::array<std::uint32_t, kPowerTableSize> kPowers = makePowers();

// x^(8 * bytes) mod P.
std::uint32_t byteShift(std::uint64_t bytes) {
    std::uint32_t power = kOne;
    for (unsigned k = 3; bytes != 0 && k < kPowerTableSize; ++k, bytes >>= 1) {
        if ((bytes & 1U) != 0) {
            power = multiply(kPowers[k], power);
        }
    }
    return power;
}

constexpr std::uint32_t makeInverseByte() {
    std::uint32_t power = kOne;
    for (int i = 0; i < 8; ++i) {
        power = multiply(power, kXInverse);
    }
    return power;
}
constexpr std::uint32_t kInverseByte = makeInverseByte(); // x^-8
static_assert(multiply(kX, kXInverse) == kOne);

} // namespace

std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    return libraryCrc32(crc, bytes);
}

std::uint32_t crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB) {
    return multiply(byteShift(lengthB), crcA) ^ crcB;
}

namespace {

// The linear part of the CRC of `count` bytes `value`: lin(value) times the sum of x^(8i) for
// i below count, the sum built bit by bit of count from the top (m -> 2m: S(1 + x^8m); m -> m+1:
// S x^8 + 1), a few multiplications per bit.
std::uint32_t runLinear(std::uint8_t value, std::uint64_t count) {
    if (count == 0 || value == 0) {
        return 0;
    }
    const std::uint32_t zeroByte =
        crc32(0, std::span<const std::uint8_t>(std::array<std::uint8_t, 1>{0}));
    const std::uint32_t oneByte = crc32(0, std::span<const std::uint8_t>(&value, 1));
    const std::uint32_t linear = oneByte ^ zeroByte;
    const std::uint32_t x8 = kPowers[3];
    std::uint32_t sum = 0;      // S(m), m = 0
    std::uint32_t power = kOne; // x^(8m)
    for (int bit = std::bit_width(count) - 1; bit >= 0; --bit) {
        sum ^= multiply(sum, power); // m -> 2m
        power = multiply(power, power);
        if (((count >> bit) & 1U) != 0) { // m -> m + 1
            sum = multiply(sum, x8) ^ kOne;
            power = multiply(power, x8);
        }
    }
    return multiply(linear, sum);
}

} // namespace

std::uint32_t crc32Run(std::uint8_t value, std::uint64_t count) {
    // The CRC of zeros is the register's start moved on by them, and its final XOR.
    const std::uint32_t zeros = multiply(byteShift(count), kAllOnes) ^ kAllOnes;
    return zeros ^ runLinear(value, count);
}

std::uint32_t crc32Xor(std::uint32_t crc, std::uint8_t value, std::uint64_t length) {
    return crc ^ runLinear(value, length);
}

std::uint32_t crc32ShiftLater(std::uint32_t crc, std::uint64_t length) {
    // The linear part lin(M) = crc(M) ^ crc(zeros) of M ‖ 00 is lin(00 ‖ M) times x^8: a
    // leading zero byte leaves the linear part as it is, a trailing one multiplies it by x^8.
    const std::uint32_t zeros = crc32Run(0, length);
    return multiply(crc ^ zeros, kInverseByte) ^ zeros;
}

} // namespace morvane::ops::identify
