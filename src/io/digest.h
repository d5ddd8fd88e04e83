#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace morvane {

enum class HashKind { Md5, Sha1, Sha256 };

// The digest of bytes fed in order, from the platform's own implementation (nettle on Linux,
// CNG's bcrypt on Windows).
class HashDigest {
  public:
    explicit HashDigest(HashKind kind);
    ~HashDigest();
    HashDigest(const HashDigest&) = delete;
    HashDigest& operator=(const HashDigest&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything fed so far; call once, after the last update.
    std::vector<std::uint8_t> finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// SHA-256, the digest the reports give.
class Sha256 {
  public:
    static constexpr std::size_t kDigestBytes = 32;

    void update(std::span<const std::uint8_t> bytes) { hash_.update(bytes); }
    // The digest of everything fed so far; call once, after the last update.
    std::array<std::uint8_t, kDigestBytes> finish();

  private:
    HashDigest hash_{HashKind::Sha256};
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
