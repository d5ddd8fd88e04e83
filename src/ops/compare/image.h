#pragma once

// The images a comparison reads. A comparison reads each image in order, sometimes more than
// once, and reads the known-good image at the positions an explanation maps to; the caller
// supplies the bytes (a file, a spool, memory), so the comparison itself touches no file.

#include <cstdint>
#include <span>
#include <vector>

namespace morvane::ops::compare {

class Image {
  public:
    virtual ~Image() = default;
    virtual std::uint64_t size() const = 0;
    // Fills `into` with the bytes at [offset, offset + into.size()), which lie inside the image.
    virtual void read(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
};

// An image held in memory (tests, small images).
class MemoryImage final : public Image {
  public:
    explicit MemoryImage(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    void read(std::uint64_t offset, std::span<std::uint8_t> into) override;

  private:
    std::span<const std::uint8_t> bytes_;
};

// Chunks a comparison streams in; multiples of 4 so that word and long steps stay whole.
inline constexpr std::size_t kCompareChunkBytes = std::size_t{1} << 20;

} // namespace morvane::ops::compare
