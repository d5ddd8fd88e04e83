#pragma once

// The per-system rules behind header_checksums.h, one file each (genesis, amiga, option_rom,
// snes, n64), and what they share (header_rules.cpp).
#include "ops/checksums/headers/header_checksums.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace morvane::ops::header_rules {

// The bytes [offset, offset + count) of the image, which must hold them.
std::vector<std::uint8_t> readBytes(const ImageView& image, std::uint64_t offset,
                                    std::size_t count);
// Whether the image holds `bytes` at `offset`.
bool bytesAt(const ImageView& image, std::uint64_t offset,
             std::initializer_list<std::uint8_t> bytes);
std::uint32_t readBig32(std::span<const std::uint8_t> image, std::uint64_t offset);
std::uint32_t readBig32(const ImageView& image, std::uint64_t offset);
std::uint16_t readBig16(std::span<const std::uint8_t> image, std::uint64_t offset);
std::string hexText(std::uint64_t value);
// Throws HeaderError(TooSmall) when the image has fewer than `needed` bytes.
void needBytes(const ImageView& image, std::uint64_t needed, HeaderSystem system);

// The bytes a rule reads at a time from a large image.
inline constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// Hands [first, last) of the image to `use` in order, a chunk at a time, with each chunk's
// offset. Chunks after the first start at multiples of kChunkBytes from `first`.
template <typename Use>
void forEachChunk(const ImageView& image, std::uint64_t first, std::uint64_t last, Use use) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(
        std::min<std::uint64_t>(kChunkBytes, last > first ? last - first : 0)));
    for (std::uint64_t at = first; at < last;) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), last - at));
        const std::span<std::uint8_t> chunk(buffer.data(), length);
        image.read(at, chunk);
        use(at, std::span<const std::uint8_t>(chunk));
        at += length;
    }
}

// The image from `skip` on (a copier's header left out).
class ShiftedView final : public ImageView {
  public:
    ShiftedView(const ImageView& image, std::uint64_t skip) : image_(image), skip_(skip) {}
    std::uint64_t size() const override { return image_.size() - skip_; }
    void read(std::uint64_t offset, std::span<std::uint8_t> bytes) const override {
        image_.read(skip_ + offset, bytes);
    }

  private:
    const ImageView& image_;
    std::uint64_t skip_;
};

// The check of each system; `variant` as in HeaderTarget.
HeaderCheck genesisCheck(const ImageView& image);
HeaderCheck kickstartCheck(const ImageView& image);
HeaderCheck optionRomCheck(const ImageView& image);
HeaderCheck snesCheck(const ImageView& image, std::optional<std::uint32_t> variant);
HeaderCheck n64Check(const ImageView& image, std::optional<std::uint32_t> variant);

// The SNES header offset the content shows (the best-scoring plausible header), if any, in the
// image without its copier header.
std::optional<std::uint32_t> snesHeaderOffset(const ImageView& image);

inline constexpr std::uint32_t kSnesLoRom = 0x7FC0;
inline constexpr std::uint32_t kSnesHiRom = 0xFFC0;
inline constexpr std::uint32_t kSnesExHiRom = 0x40FFC0;
inline constexpr std::uint32_t kN64Chips[] = {6101, 6102, 6103, 6105, 6106};

} // namespace morvane::ops::header_rules
