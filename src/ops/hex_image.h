#pragma once

// A record file laid out as a flat image: the base is the lowest address (or a chosen one),
// holes get a fill byte, and a byte given twice must have one value (unless the later wins).

#include "ops/address_ranges.h"
#include "ops/hex_decoder.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace morvane::ops {

enum class OverlapRule { Refuse, LastWins };

inline constexpr std::uint64_t kDefaultMaxSpan = std::uint64_t{256} << 20;
inline constexpr std::uint8_t kDefaultFill = 0xFF;

struct LayoutChoices {
    std::optional<std::uint64_t> base{}; // address of the image's first byte
    std::optional<std::uint64_t> size{}; // the image's size (else up to the highest address)
    std::uint64_t maxSpan = kDefaultMaxSpan;
    std::uint8_t fill = kDefaultFill;
    OverlapRule overlap = OverlapRule::Refuse;
};

struct ImageLayout {
    std::uint64_t base = 0;
    std::uint64_t size = 0;
};

// The image the runs make under `choices`. Throws HexError: NoData, BelowBase, PastSize, or
// SpanTooLarge naming the widest hole.
ImageLayout layOut(const AddressRanges& ranges, const LayoutChoices& choices);

// Where the image's bytes live while it is put together: the result's unnamed file, or memory.
class ImageStore {
  public:
    virtual void write(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    virtual void read(std::uint64_t offset, std::span<std::uint8_t> bytes) = 0;

  protected:
    ~ImageStore() = default;
};

// The second pass: writes each record's data at its place in the image (adjacent records in one
// write), checking bytes given twice against the earlier value; then finish() writes the fill
// everywhere else.
class ImagePlacer final : public HexRecordSink {
  public:
    ImagePlacer(ImageStore& store, ImageLayout layout, const LayoutChoices& choices);

    void data(std::uint64_t address, std::span<const std::uint8_t> bytes,
              std::uint64_t line) override;
    void finish();

    // Bytes given again with the same value (or, with LastWins, with any value).
    std::uint64_t overlapsSame() const { return overlapsSame_; }
    std::uint64_t overlapsReplaced() const { return overlapsReplaced_; }
    // Bytes of fill written.
    std::uint64_t filled() const { return filled_; }

  private:
    void flush();

    ImageStore& store_;
    ImageLayout layout_;
    std::uint8_t fill_;
    OverlapRule overlap_;
    AddressRanges written_;
    std::vector<std::uint8_t> earlier_;
    std::vector<std::uint8_t> pending_; // data for the image from pendingOffset_ on
    std::uint64_t pendingOffset_ = 0;
    std::uint64_t overlapsSame_ = 0;
    std::uint64_t overlapsReplaced_ = 0;
    std::uint64_t filled_ = 0;
};

// What a record file held and how it was laid out.
struct FlatImage {
    ImageLayout layout;
    HexReadFacts facts;
    std::vector<AddressRange> ranges;
    std::uint64_t overlapsSame = 0;
    std::uint64_t overlapsReplaced = 0;
    std::uint64_t filled = 0;
};

// Feeds the whole record text, start to end, to the decoder (the caller's read loop).
using TextPass = std::function<void(HexDecoder& decoder, HexRecordSink& sink)>;
// The store for the image, once its layout is known.
using StoreFor = std::function<ImageStore&(const ImageLayout& layout)>;

// Lays a record file out flat in two passes over its text: the first checks every record and
// keeps only the merged ranges, the second writes the data at its place in the store.
FlatImage flattenRecords(ImageFormat format, const HexReadOptions& options,
                         const LayoutChoices& choices, const TextPass& pass,
                         const StoreFor& storeFor);

// The same for a record text in memory, into memory.
struct DecodedImage {
    FlatImage image;
    std::vector<std::uint8_t> bytes;
};
DecodedImage decodeImage(ImageFormat format, std::span<const std::uint8_t> text,
                         const HexReadOptions& options, const LayoutChoices& choices);

} // namespace morvane::ops
