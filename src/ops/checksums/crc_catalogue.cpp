/*
 * Holds the constant parameters of the supported CRCs and finds a row by its exact name. The rows
 * live for the whole program, so other code can keep pointers to them, as the checksum table and
 * the CRC engine do.
 */
#include "ops/checksums/crc_catalogue.h"

#include <algorithm>
#include <array>

namespace morvane::ops {
namespace {

// The polynomials the rows share.
constexpr std::uint32_t kPoly32 = 0x04C11DB7;
constexpr std::uint32_t kPoly32C = 0x1EDC6F41;
constexpr std::uint32_t kPolyCcitt = 0x1021;
constexpr std::uint32_t kPoly16 = 0x8005;

// Polynomials are written most significant bit first without the implied top term, also for
// reflected rows; the engine does the mirroring. Rows differing only in `xorOut` have related
// check values: JAMCRC's 0x340BC6D9 is CRC-32's 0xCBF43926 with every bit inverted.
constexpr std::array<CrcModel, 16> kCatalogue = {{
    {kCrc32Name, 32, kPoly32, 0xFFFFFFFF, true, true, 0xFFFFFFFF, 0xCBF43926},
    {"CRC-32/BZIP2", 32, kPoly32, 0xFFFFFFFF, false, false, 0xFFFFFFFF, 0xFC891918},
    {"CRC-32/MPEG-2", 32, kPoly32, 0xFFFFFFFF, false, false, 0x00000000, 0x0376E6E7},
    {"CRC-32/JAMCRC", 32, kPoly32, 0xFFFFFFFF, true, true, 0x00000000, 0x340BC6D9},
    {"CRC-32/CKSUM", 32, kPoly32, 0x00000000, false, false, 0xFFFFFFFF, 0x765E7680},
    {"CRC-32/ISCSI", 32, kPoly32C, 0xFFFFFFFF, true, true, 0xFFFFFFFF, 0xE3069283},
    {"CRC-16/IBM-3740", 16, kPolyCcitt, 0xFFFF, false, false, 0x0000, 0x29B1},
    {"CRC-16/XMODEM", 16, kPolyCcitt, 0x0000, false, false, 0x0000, 0x31C3},
    {"CRC-16/KERMIT", 16, kPolyCcitt, 0x0000, true, true, 0x0000, 0x2189},
    {"CRC-16/IBM-SDLC", 16, kPolyCcitt, 0xFFFF, true, true, 0xFFFF, 0x906E},
    {"CRC-16/SPI-FUJITSU", 16, kPolyCcitt, 0x1D0F, false, false, 0x0000, 0xE5CC},
    {"CRC-16/GENIBUS", 16, kPolyCcitt, 0xFFFF, false, false, 0xFFFF, 0xD64E},
    {"CRC-16/ARC", 16, kPoly16, 0x0000, true, true, 0x0000, 0xBB3D},
    {"CRC-16/MODBUS", 16, kPoly16, 0xFFFF, true, true, 0x0000, 0x4B37},
    {"CRC-8/SMBUS", 8, 0x07, 0x00, false, false, 0x00, 0xF4},
    {"CRC-8/MAXIM-DOW", 8, 0x31, 0x00, true, true, 0x00, 0xA1},
}};

} // namespace

std::span<const CrcModel> crcCatalogue() {
    return kCatalogue;
}

const CrcModel* findCrcModel(std::string_view name) {
    // Case and hyphens count here; the tolerant matching of typed names is done by findChecksum.
    const auto it = std::find_if(kCatalogue.begin(), kCatalogue.end(),
                                 [name](const CrcModel& model) { return model.name == name; });
    return it == kCatalogue.end() ? nullptr : &*it;
}

} // namespace morvane::ops
