#pragma once

#include "job/errors.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::ops {

// Consoles and platforms whose images carry a checksum of themselves in a header.
enum class HeaderSystem { Genesis, Snes, Kickstart, OptionRom, N64 };

// A system, and where it has several layouts, which one: the SNES header's offset (0x7FC0
// LoROM, 0xFFC0 HiROM, 0x40FFC0 ExHiROM) or the N64 boot chip (6101, 6102, 6103, 6105, 6106).
// Without a variant, the image's content decides.
struct HeaderTarget {
    HeaderSystem system;
    std::optional<std::uint32_t> variant;
};

// The names users give targets: "genesis", "snes", "snes-lorom", "snes-hirom",
// "snes-exhirom", "kickstart", "optrom", "n64", "n64-6101" ... "n64-6106".
std::optional<HeaderTarget> findHeaderTarget(std::string_view name);
std::vector<std::string> headerTargetNames();
std::string_view systemName(HeaderSystem system); // "genesis", "snes", ...

// One named number of a header's checksum field ("checksum", "complement", "crc1").
struct HeaderValue {
    std::string_view name;
    std::uint64_t value;
    unsigned bytes;
};

// An image as the header rules read it: its size, and its bytes at any offset, read when they
// are needed. A rule holds a chunk of it at a time at most, so a large file is never read into
// memory whole.
class ImageView {
  public:
    virtual std::uint64_t size() const = 0;
    // The bytes at `offset`, which with all of `bytes` lie inside the image.
    virtual void read(std::uint64_t offset, std::span<std::uint8_t> bytes) const = 0;

  protected:
    ~ImageView() = default;
};

// An image in memory.
class MemoryView final : public ImageView {
  public:
    explicit MemoryView(std::span<const std::uint8_t> image) : image_(image) {}
    std::uint64_t size() const override { return image_.size(); }
    void read(std::uint64_t offset, std::span<std::uint8_t> bytes) const override;

  private:
    std::span<const std::uint8_t> image_;
};

// An image's header checksum: the field's bytes as stored and as they should be.
struct HeaderCheck {
    HeaderSystem system = HeaderSystem::Genesis;
    std::string layout;       // "LoROM", "HiROM", "ExHiROM", "CIC-6102"; empty when only one
    std::uint64_t offset = 0; // of the field, in the file
    // SNES: the bytes of a copier's header in front of the image (a file 512 bytes longer than
    // whole KiB), left out of the sum and the header's place, and kept as they are.
    std::uint64_t copierHeader = 0;
    std::vector<std::uint8_t> stored;
    std::vector<std::uint8_t> expected;
    // Genesis: the end the header declares at 0x1A4 when it differs from the file's size
    // (the sum runs to the file's end, as fixers do; the console's boot code reads the header).
    std::optional<std::uint64_t> declaredEnd;

    bool valid() const { return stored == expected; }
    std::vector<HeaderValue> storedValues() const { return values(stored); }
    std::vector<HeaderValue> expectedValues() const { return values(expected); }

  private:
    std::vector<HeaderValue> values(const std::vector<std::uint8_t>& field) const;
};

// Why a header cannot be checked; what() words it without the file's name.
class HeaderError : public JobError {
  public:
    enum class Fault {
        TooSmall,      // the image ends before the header or the summed area
        NotRecognised, // no system's signature (reasons: what was looked for)
        ByteSwapped,   // the signature in swapped order; fixJob is the job that restores it
        NoLayout,      // SNES: no plausible header; N64: boot code of no known chip
    };
    HeaderError(Fault fault, std::string text, std::uint16_t fixJob = 0);
    Fault fault;
    std::uint16_t fixJob; // a job code: 0x100 swaps the bytes of words, 0x101 reverses longs
};

// A check that found the stored checksum wrong (a face's "check only" run fails on it).
class HeaderMismatchError : public JobError {
  public:
    explicit HeaderMismatchError(HeaderCheck check);
    HeaderCheck check;
};

// The image's header checksum for `target`. Throws HeaderError.
HeaderCheck checkHeader(const ImageView& image, const HeaderTarget& target);

// The system the image's content shows (SEGA at 0x100, a plausible SNES header, the Kickstart
// start, the N64 start word, 55 AA), checked. Throws HeaderError: NotRecognised with the
// signatures looked for, or ByteSwapped.
HeaderCheck detectHeader(const ImageView& image);

// Whether the image carries a valid header checksum of `system` (any layout), and which:
// nothing when it does not, or when its header cannot be found or checked.
std::optional<HeaderCheck> validHeader(const ImageView& image, HeaderSystem system);
// The first system whose valid header checksum the image carries.
std::optional<HeaderCheck> anyValidHeader(const ImageView& image);

// The same for an image in memory.
inline HeaderCheck checkHeader(std::span<const std::uint8_t> image, const HeaderTarget& target) {
    return checkHeader(MemoryView(image), target);
}
inline HeaderCheck detectHeader(std::span<const std::uint8_t> image) {
    return detectHeader(MemoryView(image));
}
inline std::optional<HeaderCheck> validHeader(std::span<const std::uint8_t> image,
                                              HeaderSystem system) {
    return validHeader(MemoryView(image), system);
}
inline std::optional<HeaderCheck> anyValidHeader(std::span<const std::uint8_t> image) {
    return anyValidHeader(MemoryView(image));
}

// Writes the expected field into the image the check was made on.
void applyHeaderFix(std::span<std::uint8_t> image, const HeaderCheck& check);

} // namespace morvane::ops
