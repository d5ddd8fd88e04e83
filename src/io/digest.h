#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace morvane {

// SHA-256 of bytes fed in order, from the platform's own implementation (nettle on Linux,
// CNG's bcrypt on Windows).
class Sha256 {
  public:
    static constexpr std::size_t kDigestBytes = 32;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything fed so far; call once, after the last update.
    std::array<std::uint8_t, kDigestBytes> finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The CRC-32 and SHA-256 of a result, as its report gives them.
class ResultDigest {
  public:
    void update(std::span<const std::uint8_t> bytes);
    std::uint64_t bytes() const { return bytes_; }
    // Eight lower-case hex digits (the CRC-32 of zip, PNG and gzip).
    std::string crc32Hex() const;
    // 64 lower-case hex digits; call once, after the last update.
    std::string sha256Hex();

  private:
    std::uint32_t crc_ = 0;
    std::uint64_t bytes_ = 0;
    Sha256 sha_;
};

} // namespace morvane
