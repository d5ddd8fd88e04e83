#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace morvane::ops {

// One CRC in the Rocksoft/Williams model, as the CRC catalogue (reveng) lists it: the register
// is `width` bits, shifted through `poly` from `init`, input bytes reflected when `refIn`, the
// register reflected on output when `refOut`, then XORed with `xorOut`. `check` is the CRC of
// the ASCII digits "123456789".
struct CrcModel {
    std::string_view name; // the catalogue's name, e.g. "CRC-32/ISO-HDLC"
    unsigned width;        // 8, 16 or 32
    std::uint32_t poly;
    std::uint32_t init;
    bool refIn;
    bool refOut;
    std::uint32_t xorOut;
    std::uint32_t check;
};

// The catalogue's CRCs that Morvane computes.
std::span<const CrcModel> crcCatalogue();

// The row named exactly `name` (as printed), or nullptr.
const CrcModel* findCrcModel(std::string_view name);

// The row zlib, PKZIP and No-Intro call CRC-32.
inline constexpr std::string_view kCrc32Name = "CRC-32/ISO-HDLC";

} // namespace morvane::ops
