#pragma once

// Making patches from an original and a modified image: IPS (and IPS32) with RLE, UPS, and BPS
// either linear (streamed, a copy's speed) or with copies found anywhere in either file.

#include "ops/patch/byte_io.h"

#include <cstdint>
#include <string>

namespace morvane::ops::patch {

enum class CreateFormat { Ips, Ips32, Ups, Bps };

enum class BpsMode {
    Linear, // SourceRead where the bytes agree in place, TargetRead elsewhere
    Delta,  // copies found through a hash index of both files
    Best,   // a denser index and lazy matching: smaller, slower
};

struct CreateOptions {
    CreateFormat format = CreateFormat::Bps;
    BpsMode mode = BpsMode::Delta;
    std::string metadata; // BPS
};

struct CreateResult {
    std::uint64_t bytes = 0;   // of the patch
    std::uint64_t records = 0; // records, hunks or actions
    std::uint32_t crc32 = 0;   // of the patch
};

// IPS's offsets reach 16 MiB, IPS32's 4 GiB: a change that starts beyond is
// PatchError::TooLarge.
inline constexpr std::uint64_t kIpsReach = std::uint64_t{1} << 24;
inline constexpr std::uint64_t kIps32Reach = std::uint64_t{1} << 32;

CreateResult createPatch(const ByteReader& original, const ByteReader& modified, ByteOut& out,
                         const CreateOptions& options);

// The patch's bytes as they are written, with its CRC-32 and size kept.
class PatchWriter {
  public:
    explicit PatchWriter(ByteOut& out) : out_(out) {}
    ~PatchWriter() = default;
    void bytes(std::span<const std::uint8_t> data);
    void byte(std::uint8_t value) { bytes(std::span(&value, 1)); }
    void bigEndian(std::uint64_t value, std::size_t count);
    void littleEndian(std::uint64_t value, std::size_t count);
    void number(std::uint64_t value); // BPS/UPS
    void finish();
    std::uint64_t written() const { return written_; }
    std::uint32_t crc32() const { return crc_; }

  private:
    void flush();
    ByteOut& out_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t written_ = 0;
    std::uint32_t crc_ = 0;
};

// BPS's number encoding, for tests and writers.
std::vector<std::uint8_t> encodeNumber(std::uint64_t value);

// The BPS writers (bps_create.cpp, bps_delta.cpp).
CreateResult createBpsLinear(const ByteReader& original, const ByteReader& modified,
                             PatchWriter& writer);
CreateResult createBpsDelta(const ByteReader& original, const ByteReader& modified,
                            PatchWriter& writer, bool best);

} // namespace morvane::ops::patch
