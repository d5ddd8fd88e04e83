// The x86 option ROM checksum.
#include "ops/checksums/headers/header_rules.h"

namespace morvane::ops::header_rules {
namespace {

// Option ROM: byte 2 is the size in 512-byte units; all those bytes add to 0 mod 256.
constexpr std::uint64_t kOptionRomUnit = 512;
constexpr std::uint64_t kOptionRomSizeByte = 2;

} // namespace

HeaderCheck optionRomCheck(const ImageView& image) {
    needBytes(image, kOptionRomSizeByte + 1, HeaderSystem::OptionRom);
    const std::uint64_t declared = readBytes(image, kOptionRomSizeByte, 1)[0] * kOptionRomUnit;
    // A dump padded past the declared size is checked over the declared bytes only.
    const std::uint64_t size = declared == 0 ? image.size() : declared;
    needBytes(image, size, HeaderSystem::OptionRom);
    const std::uint64_t field = size - 1;
    std::uint32_t sum = 0;
    forEachChunk(image, 0, field, [&sum](std::uint64_t, std::span<const std::uint8_t> chunk) {
        for (const std::uint8_t byte : chunk) {
            sum += byte;
        }
    });
    HeaderCheck check;
    check.system = HeaderSystem::OptionRom;
    check.offset = field;
    check.stored = readBytes(image, field, 1);
    check.expected = {static_cast<std::uint8_t>(0 - sum)};
    return check;
}

} // namespace morvane::ops::header_rules
