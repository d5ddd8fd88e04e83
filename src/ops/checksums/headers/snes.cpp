// The SNES header checksum: a 16-bit sum of all bytes, with a size that is no power of two
// counted as the console's address space mirrors it. A file 512 bytes longer than whole KiB
// starts with a copier's header (as emulators judge it): the image, its header and its sum
// begin after it.
#include "ops/checksums/headers/header_rules.h"

#include <array>
#include <bit>

namespace morvane::ops::header_rules {
namespace {

constexpr std::uint64_t kComplementAt = 0x1C; // then the checksum at 0x1E, both little-endian
constexpr std::uint64_t kFieldBytes = 4;
// While summing, the field counts as complement FFFF and checksum 0000: those four bytes add
// 0x1FE whatever the checksum, as they do once it is written.
constexpr std::array<std::uint8_t, kFieldBytes> kNeutralField = {0xFF, 0xFF, 0x00, 0x00};

constexpr std::uint64_t kTitleBytes = 21;
constexpr std::uint64_t kMapModeAt = 0x15;
constexpr std::uint64_t kRomSizeAt = 0x17;
constexpr std::uint64_t kResetVectorAt = 0x3C;
constexpr std::uint64_t kHeaderBytes = 0x40;
constexpr std::uint8_t kSmallestRomSize = 0x07; // 128 KiB
constexpr std::uint8_t kLargestRomSize = 0x0D;  // 8 MiB
constexpr std::uint16_t kRomBankStart = 0x8000;
constexpr int kPlausible = 4;
constexpr std::uint64_t kCopierHeaderBytes = 512;
constexpr std::uint64_t kKiB = 1024;

class MirroredSum {
  public:
    MirroredSum(const ImageView& image, std::uint64_t field) : image_(image), field_(field) {}

    std::uint64_t total() const {
        const std::uint64_t size = image_.size();
        const std::uint64_t power = std::bit_floor(size);
        return size == power ? range(0, size)
                             : range(0, power) + mirrored(power, size - power, power);
    }

  private:
    // The bytes [first, last), the field counted as neutral.
    std::uint64_t range(std::uint64_t first, std::uint64_t last) const {
        std::uint64_t sum = 0;
        forEachChunk(image_, first, last,
                     [&](std::uint64_t at, std::span<const std::uint8_t> chunk) {
                         for (const std::uint8_t byte : chunk) {
                             sum += byte;
                         }
                         const std::uint64_t from = std::max(at, field_);
                         const std::uint64_t to = std::min(at + chunk.size(), field_ + kFieldBytes);
                         for (std::uint64_t i = from; i < to; ++i) {
                             sum = sum - chunk[i - at] + kNeutralField[i - field_];
                         }
                     });
        return sum;
    }
    // The `length` bytes from `first` repeated to fill `space` (a power of two): a power-of-two
    // part repeats whole; otherwise its largest power-of-two part comes first and the rest
    // mirrors into the same length again.
    std::uint64_t mirrored(std::uint64_t first, std::uint64_t length, std::uint64_t space) const {
        const std::uint64_t power = std::bit_floor(length);
        if (length == power) {
            return range(first, first + length) * (space / length);
        }
        return (range(first, first + power) + mirrored(first + power, length - power, power)) *
               (space / (2 * power));
    }

    const ImageView& image_;
    std::uint64_t field_;
};

std::uint16_t readLittle16(std::span<const std::uint8_t> image, std::uint64_t offset) {
    return static_cast<std::uint16_t>(image[offset] | image[offset + 1] << 8);
}

bool mapModeFits(std::uint8_t mode, std::uint32_t header) {
    if ((mode & 0xE0) != 0x20) {
        return false;
    }
    const unsigned kind = mode & 0x0F;
    switch (header) {
    case kSnesLoRom:
        return kind == 0 || kind == 2 || kind == 3;
    case kSnesHiRom:
        return kind == 1 || kind == 5;
    default:
        return kind == 5;
    }
}

// How much the bytes at `header` look like a SNES header, as emulators judge it.
int plausibility(const ImageView& image, std::uint32_t header) {
    if (image.size() < header + kHeaderBytes) {
        return 0;
    }
    const std::vector<std::uint8_t> bytes = readBytes(image, header, kHeaderBytes);
    int score = 0;
    const std::uint16_t complement = readLittle16(bytes, kComplementAt);
    const std::uint16_t checksum = readLittle16(bytes, kComplementAt + 2);
    if ((complement ^ checksum) == 0xFFFF) {
        score += 4;
    }
    if (mapModeFits(bytes[kMapModeAt], header)) {
        score += 2;
    }
    const std::uint8_t romSize = bytes[kRomSizeAt];
    if (romSize >= kSmallestRomSize && romSize <= kLargestRomSize) {
        score += 1;
    }
    bool printable = true;
    for (std::uint64_t i = 0; i < kTitleBytes; ++i) {
        printable = printable && bytes[i] >= 0x20 && bytes[i] < 0x7F;
    }
    if (printable) {
        score += 1;
    }
    if (readLittle16(bytes, kResetVectorAt) >= kRomBankStart) {
        score += 1;
    }
    return score;
}

std::uint64_t copierHeaderBytes(const ImageView& image) {
    return image.size() % kKiB == kCopierHeaderBytes ? kCopierHeaderBytes : 0;
}

// The best-scoring plausible header of the image without its copier header.
std::optional<std::uint32_t> bestHeader(const ImageView& rom) {
    std::optional<std::uint32_t> best;
    int bestScore = kPlausible - 1;
    for (const std::uint32_t header : {kSnesLoRom, kSnesHiRom, kSnesExHiRom}) {
        const int score = plausibility(rom, header);
        if (score > bestScore) {
            best = header;
            bestScore = score;
        }
    }
    return best;
}

std::string layoutName(std::uint32_t header) {
    return header == kSnesLoRom ? "LoROM" : header == kSnesHiRom ? "HiROM" : "ExHiROM";
}

} // namespace

std::optional<std::uint32_t> snesHeaderOffset(const ImageView& image) {
    return bestHeader(ShiftedView(image, copierHeaderBytes(image)));
}

HeaderCheck snesCheck(const ImageView& image, std::optional<std::uint32_t> variant) {
    const std::uint64_t copier = copierHeaderBytes(image);
    const ShiftedView rom(image, copier);
    if (!variant) {
        variant = bestHeader(rom);
    }
    if (!variant) {
        throw HeaderError(HeaderError::Fault::NoLayout,
                          "no plausible SNES header at 0x7FC0 or 0xFFC0 (name the layout: "
                          "snes-lorom, snes-hirom or snes-exhirom)");
    }
    const std::uint64_t header = *variant;
    needBytes(rom, header + kComplementAt + kFieldBytes, HeaderSystem::Snes);
    const std::uint64_t field = header + kComplementAt;
    const auto checksum = static_cast<std::uint16_t>(MirroredSum(rom, field).total());
    const auto complement = static_cast<std::uint16_t>(checksum ^ 0xFFFF);
    HeaderCheck check;
    check.system = HeaderSystem::Snes;
    check.layout = layoutName(*variant);
    check.offset = copier + field;
    check.copierHeader = copier;
    check.stored = readBytes(rom, field, kFieldBytes);
    check.expected = {
        static_cast<std::uint8_t>(complement), static_cast<std::uint8_t>(complement >> 8),
        static_cast<std::uint8_t>(checksum), static_cast<std::uint8_t>(checksum >> 8)};
    return check;
}

} // namespace morvane::ops::header_rules
