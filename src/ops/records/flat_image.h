#pragma once

// A record file laid out as a flat image: the base is the lowest address (or a chosen one),
// holes get a fill byte, and a byte given twice must have one value (unless the later wins).

#include "ops/records/address_ranges.h"
#include "ops/records/decoder.h"
#include "ops/records/image_store.h"
#include "ops/records/image_windows.h"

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
    // Only the data in [begin, end) is laid out, the rest dropped (the part a job's results are
    // made of, as srec_cat's -crop takes it): the span is judged of that part alone.
    std::optional<AddressRange> crop{};
};

// Hands on to `inner` the part of each record inside `crop`; nothing of what lies outside.
class CroppingSink final : public HexRecordSink {
  public:
    CroppingSink(HexRecordSink& inner, AddressRange crop) : inner_(inner), crop_(crop) {}
    void data(std::uint64_t address, std::span<const std::uint8_t> bytes,
              std::uint64_t line) override;
    void dataRun(std::uint64_t address, std::span<const std::uint8_t> bytes, std::uint64_t line,
                 std::size_t recordBytes) override;

  private:
    HexRecordSink& inner_;
    AddressRange crop_;
};

// `sink` itself, or `sink` behind a CroppingSink when there is a crop.
class MaybeCropped {
  public:
    MaybeCropped(HexRecordSink& sink, const std::optional<AddressRange>& crop) : sink_(sink) {
        if (crop) {
            crop_.emplace(sink, *crop);
        }
    }
    HexRecordSink& sink() { return crop_ ? static_cast<HexRecordSink&>(*crop_) : sink_; }

  private:
    HexRecordSink& sink_;
    std::optional<CroppingSink> crop_;
};

struct ImageLayout {
    std::uint64_t base = 0;
    std::uint64_t size = 0;
};

// Collects the address ranges of a pass over the records, nothing written: records that follow
// on from the one before are gathered into one run before it joins the ranges. Call finish()
// after the last record.
class RangeSink final : public HexRecordSink {
  public:
    void data(std::uint64_t address, std::span<const std::uint8_t> bytes, std::uint64_t) override {
        if (address != end_ || begin_ == end_) {
            finish();
            begin_ = address;
        }
        end_ = address + bytes.size();
    }
    void dataRun(std::uint64_t address, std::span<const std::uint8_t> bytes, std::uint64_t line,
                 std::size_t) override {
        data(address, bytes, line);
    }
    // Adds the run gathered last.
    void finish() {
        ranges.add(begin_, end_);
        begin_ = end_;
    }
    AddressRanges ranges;

  private:
    std::uint64_t begin_ = 0;
    std::uint64_t end_ = 0;
};

// The image the runs make under `choices` (cropped already, when choices crop). Throws
// HexError: NoData (NoDataInPart when cropped), BelowBase, PastSize, or SpanTooLarge naming the
// widest hole, with the parts of the data that each make a small enough image.
ImageLayout layOut(const AddressRanges& ranges, const LayoutChoices& choices);

// Writes each record's data at its place in an image from `base` (nearby records gathered into
// one write, in windows of the image), checking bytes given twice against the earlier value; then
// finish() writes the fill everywhere else in the final layout. Data outside [base, base + limit)
// is refused.
class ImagePlacer final : public HexRecordSink {
  public:
    ImagePlacer(ImageStore& store, ImageLayout bounds, const LayoutChoices& choices);

    void data(std::uint64_t address, std::span<const std::uint8_t> bytes,
              std::uint64_t line) override;
    void finish(const ImageLayout& layout);

    // Bytes given again with the same value (or, with LastWins, with any value).
    std::uint64_t overlapsSame() const { return overlapsSame_; }
    std::uint64_t overlapsReplaced() const { return overlapsReplaced_; }
    // Bytes of fill written.
    std::uint64_t filled() const { return filled_; }
    // The addresses written so far, merged; taken once, by a caller that goes on without it.
    AddressRanges takeWritten() { return std::move(written_); }
    const AddressRanges& written() const { return written_; }

  private:
    ImageStore& store_;
    ImageLayout bounds_;
    std::uint8_t fill_;
    OverlapRule overlap_;
    AddressRanges written_;
    std::uint64_t writtenBytes_ = 0; // the bytes of written_
    std::vector<std::uint8_t> earlier_;
    ImageWindows windows_;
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
    unsigned passes = 1; // 2 when the records came out of order
};

// Feeds the whole record text, start to end, to the decoder (the caller's read loop).
using TextPass = std::function<void(HexDecoder& decoder, HexRecordSink& sink)>;

// Lays a record file out flat into `store` (empty at the start; it ends holding exactly the
// image). The first pass checks every record and keeps the merged ranges; while no record lies
// below the first one, it also writes the data at its place, so that a file in ascending order
// is read once. Otherwise a second pass writes the data, now that the base is known. Memory
// grows with the number of separate ranges, never with the data. A caller that has read the
// text through once already passes its ranges as `known`, and only the pass that writes runs.
FlatImage flattenRecords(ImageFormat format, const HexReadOptions& options,
                         const LayoutChoices& choices, const TextPass& pass, ImageStore& store,
                         const AddressRanges* known = nullptr);

// The same for a record text in memory, into memory.
struct DecodedImage {
    FlatImage image;
    std::vector<std::uint8_t> bytes;
};
DecodedImage decodeImage(ImageFormat format, std::span<const std::uint8_t> text,
                         const HexReadOptions& options, const LayoutChoices& choices);

} // namespace morvane::ops
