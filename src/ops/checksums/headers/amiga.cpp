// The Amiga Kickstart ROM checksum.
#include "ops/checksums/headers/header_rules.h"

#include "ops/checksums/catalogue.h"

namespace morvane::ops::header_rules {
namespace {

// Kickstart: the longword 24 bytes before the end makes the end-around-carry sum of all
// longwords FFFFFFFF.
constexpr std::uint64_t kKickstartFieldFromEnd = 24;

} // namespace

HeaderCheck kickstartCheck(const ImageView& image) {
    needBytes(image, kKickstartFieldFromEnd + 4, HeaderSystem::Kickstart);
    if (image.size() % 4 != 0) {
        throw HeaderError(HeaderError::Fault::TooSmall,
                          "a kickstart image is whole longwords; this one has " +
                              hexText(image.size()) + " bytes");
    }
    const std::uint64_t field = image.size() - kKickstartFieldFromEnd;
    std::uint64_t sum = 0;
    // The chunks start at multiples of 4, as the longwords do.
    forEachChunk(image, 0, image.size(),
                 [&](std::uint64_t at, std::span<const std::uint8_t> chunk) {
                     for (std::size_t i = 0; i < chunk.size(); i += 4) {
                         if (at + i != field) {
                             sum += readBig32(chunk, i);
                             if (sum > 0xFFFFFFFF) { // the carry goes back in at the bottom
                                 sum = (sum & 0xFFFFFFFF) + 1;
                             }
                         }
                     }
                 });
    HeaderCheck check;
    check.system = HeaderSystem::Kickstart;
    check.offset = field;
    check.stored = readBytes(image, field, 4);
    check.expected = bigEndianBytes(~sum & 0xFFFFFFFF, 4);
    return check;
}

} // namespace morvane::ops::header_rules
