#pragma once

#include "ops/checksums/catalogue.h"
#include "ops/checksums/crc_engine.h"
#include "ops/checksums/plain_sums.h"

#include <cstdint>
#include <span>
#include <variant>

namespace morvane::ops {

// One algorithm's running state over bytes fed in order: any CRC, byte sum, Adler-32 or
// Fletcher sum (the digests come from the platform's hash library, beside the file code).
class RunningChecksum {
  public:
    // Throws std::invalid_argument for a digest.
    explicit RunningChecksum(const ChecksumAlgorithm& algorithm);

    void update(std::span<const std::uint8_t> bytes);
    // The value so far, in the algorithm's width.
    std::uint64_t value() const;
    const ChecksumAlgorithm& algorithm() const { return *algorithm_; }

  private:
    // CRC-32/ISO-HDLC and its complement CRC-32/JAMCRC come from the compression library.
    struct LibraryCrc32 {
        std::uint32_t crc = 0;
    };
    struct Adler {
        std::uint32_t adler = kAdler32Start;
    };
    const ChecksumAlgorithm* algorithm_;
    std::variant<CrcEngine, LibraryCrc32, Adler, ByteSum, Fletcher16, Fletcher32> state_;
};

// The value of `algorithm` (not a digest) over `bytes`.
std::uint64_t checksumOf(const ChecksumAlgorithm& algorithm, std::span<const std::uint8_t> bytes);

} // namespace morvane::ops
