// The Sega Genesis (Mega Drive) header checksum.
#include "ops/checksums/headers/header_rules.h"

#include "ops/checksums/catalogue.h"

namespace morvane::ops::header_rules {
namespace {

// Genesis: the big-endian word at 0x18E is the sum of the big-endian words from 0x200 on.
constexpr std::uint64_t kGenesisField = 0x18E;
constexpr std::uint64_t kGenesisSummedFrom = 0x200;
constexpr std::uint64_t kGenesisRomEnd = 0x1A4; // the last address of the ROM, big-endian

} // namespace

HeaderCheck genesisCheck(const ImageView& image) {
    needBytes(image, kGenesisSummedFrom, HeaderSystem::Genesis);
    std::uint32_t sum = 0;
    // An odd last byte is no word and is left out; the chunks start at even offsets.
    const std::uint64_t wordsEnd =
        kGenesisSummedFrom + ((image.size() - kGenesisSummedFrom) & ~std::uint64_t{1});
    forEachChunk(image, kGenesisSummedFrom, wordsEnd,
                 [&sum](std::uint64_t, std::span<const std::uint8_t> chunk) {
                     for (std::size_t i = 0; i < chunk.size(); i += 2) {
                         sum += readBig16(chunk, i);
                     }
                 });
    HeaderCheck check;
    check.system = HeaderSystem::Genesis;
    check.offset = kGenesisField;
    check.stored = readBytes(image, kGenesisField, 2);
    check.expected = bigEndianBytes(sum & 0xFFFF, 2);
    const std::uint64_t declaredEnd = std::uint64_t{readBig32(image, kGenesisRomEnd)} + 1;
    if (declaredEnd != image.size()) {
        check.declaredEnd = declaredEnd;
    }
    return check;
}

} // namespace morvane::ops::header_rules
