#include "io/digest.h"

#include <zlib.h>

#include <algorithm>

namespace morvane {
namespace {

std::string lowerHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0xF]);
    }
    return text;
}

} // namespace

std::array<std::uint8_t, Sha256::kDigestBytes> Sha256::finish() {
    const std::vector<std::uint8_t> digest = hash_.finish();
    std::array<std::uint8_t, kDigestBytes> bytes{};
    std::copy(digest.begin(), digest.end(), bytes.begin());
    return bytes;
}

void ResultDigest::update(std::span<const std::uint8_t> bytes) {
    // crc32_z takes a size_t length, so chunks of any size go in whole.
    crc_ = static_cast<std::uint32_t>(crc32_z(crc_, bytes.data(), bytes.size()));
    sha_.update(bytes);
    bytes_ += bytes.size();
}

std::string ResultDigest::crc32Hex() const {
    const std::uint8_t bigEndian[] = {
        static_cast<std::uint8_t>(crc_ >> 24), static_cast<std::uint8_t>(crc_ >> 16),
        static_cast<std::uint8_t>(crc_ >> 8), static_cast<std::uint8_t>(crc_)};
    return lowerHex(bigEndian);
}

std::string ResultDigest::sha256Hex() {
    return lowerHex(sha_.finish());
}

} // namespace morvane
