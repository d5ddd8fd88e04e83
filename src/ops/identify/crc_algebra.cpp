// Polynomial arithmetic modulo the CRC-32 generator, in the reflected bit order the CRC's
// register uses (bit 31 is x^0). Joining two CRCs multiplies the first by x^(8 * length of the
// second); a table of x^(2^k) makes that O(log length) multiplications.
#include "ops/identify/crc_algebra.h"

#include "ops/checksums/plain_sums.h"

#include <array>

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

std::uint32_t crc32Run(std::uint8_t value, std::uint64_t count) {
    std::uint32_t result = 0;
    std::uint32_t block = crc32(0, std::span<const std::uint8_t>(&value, 1));
    std::uint64_t blockLength = 1;
    while (count != 0) {
        if ((count & 1U) != 0) {
            result = crc32Combine(result, block, blockLength);
        }
        count >>= 1;
        if (count != 0) {
            block = crc32Combine(block, block, blockLength);
            blockLength *= 2;
        }
    }
    return result;
}

std::uint32_t crc32Xor(std::uint32_t crc, std::uint8_t value, std::uint64_t length) {
    return crc ^ crc32Run(value, length) ^ crc32Run(0, length);
}

std::uint32_t crc32ShiftLater(std::uint32_t crc, std::uint64_t length) {
    // The linear part lin(M) = crc(M) ^ crc(zeros) of M ‖ 00 is lin(00 ‖ M) times x^8: a
    // leading zero byte leaves the linear part as it is, a trailing one multiplies it by x^8.
    const std::uint32_t zeros = crc32Run(0, length);
    return multiply(crc ^ zeros, kInverseByte) ^ zeros;
}

} // namespace morvane::ops::identify
