#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace morvane::ops {

// The sum of all bytes fed, as a 64-bit total (the reports keep its low 8, 16 or 32 bits).
class ByteSum {
  public:
    void update(std::span<const std::uint8_t> bytes);
    std::uint64_t total() const { return total_; }

  private:
    std::uint64_t total_ = 0;
};

// Fletcher-16: two running sums of the bytes modulo 255; the value is sum2 << 8 | sum1.
class Fletcher16 {
  public:
    void update(std::span<const std::uint8_t> bytes);
    std::uint16_t value() const;

  private:
    std::uint32_t sum1_ = 0;
    std::uint32_t sum2_ = 0;
};

// Fletcher-32: two running sums of little-endian 16-bit words modulo 65535; an odd last byte
// counts as a word with a zero high byte. The value is sum2 << 16 | sum1.
class Fletcher32 {
  public:
    void update(std::span<const std::uint8_t> bytes);
    std::uint32_t value() const;

  private:
    void addWord(std::uint32_t word);
    std::uint64_t sum1_ = 0;
    std::uint64_t sum2_ = 0;
    std::optional<std::uint8_t> pendingLow_; // a word's first byte, waiting for its second
};

// CRC-32/ISO-HDLC and Adler-32 from the compression library (libdeflate where the build has
// it, else zlib), both of which use the CPU's vector units.
std::uint32_t libraryCrc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);
std::uint32_t libraryAdler32(std::uint32_t adler, std::span<const std::uint8_t> bytes);
inline constexpr std::uint32_t kAdler32Start = 1;

} // namespace morvane::ops
