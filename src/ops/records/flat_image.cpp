/*
 * Lays record data out as one contiguous image and fills the holes. A first pass merges the
 * address ranges and places bytes as they arrive; layOut() then settles base and size from those
 * ranges, and a second pass places the data if the first had to give up. Both passes run the
 * records through the same crop. Offsets in the store are relative to the base, so a placer's work
 * can be kept only while its base is the layout's base. finish() on the placer that was kept must
 * come last, since it flushes the data and writes the fill.
 */
#include "ops/records/flat_image.h"

#include <algorithm>
#include <cstring>

namespace morvane::ops {
namespace {

// Fill is written in pieces of up to this much.
constexpr std::size_t kFillBytes = std::size_t{1} << 20;

// For the faults that carry no parts; layOut() throws HexError itself when it has parts to hand
// over.
[[noreturn]] void fail(HexFacts facts) {
    throw HexError(facts);
}

// Keeps the image in a vector the caller owns, which must outlive the store.
class MemoryStore final : public ImageStore {
  public:
    explicit MemoryStore(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    void write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        // Only a write past the end grows the vector, and the gap it leaves is zero until data or
        // fill covers it: 4 bytes at offset 16 of an empty vector make it 20 long.
        if (offset + bytes.size() > bytes_.size()) {
            bytes_.resize(offset + bytes.size());
        }
        std::memcpy(bytes_.data() + offset, bytes.data(), bytes.size());
    }
    void read(std::uint64_t offset, std::span<std::uint8_t> bytes) override {
        // The bytes asked for must have been written before, since nothing is grown or checked
        // here.
        std::memcpy(bytes.data(), bytes_.data() + offset, bytes.size());
    }

  private:
    std::vector<std::uint8_t>& bytes_;
};

// The ranges in groups that each span at most `span` bytes, in order.
std::vector<AddressRange> partsWithin(const AddressRanges& ranges, std::uint64_t span) {
    std::vector<AddressRange> parts;
    for (const AddressRange& range : ranges.list()) {
        // The group is measured from its first range's begin, so holes inside it count. With a
        // span of 0x100, the ranges [0, 0x10), [0x80, 0x90) and [0x200, 0x210) become [0, 0x90)
        // and [0x200, 0x210).
        if (!parts.empty() && range.end - parts.back().begin <= span) {
            parts.back().end = range.end;
        } else {
            parts.push_back(range);
        }
    }
    return parts;
}

} // namespace

void CroppingSink::data(std::uint64_t address, std::span<const std::uint8_t> bytes,
                        std::uint64_t line) {
    // With a crop of [0x100, 0x200), 0x20 bytes at 0xF0 give from = 0x100 and to = 0x110, so the
    // last 0x10 bytes go on with address 0x100. A record outside the crop ends with from >= to and
    // is dropped.
    const std::uint64_t from = std::max(address, crop_.begin);
    const std::uint64_t to = std::min(address + bytes.size(), crop_.end);
    if (from < to) {
        inner_.data(from, bytes.subspan(from - address, to - from), line);
    }
}

void CroppingSink::dataRun(std::uint64_t address, std::span<const std::uint8_t> bytes,
                           std::uint64_t line, std::size_t recordBytes) {
    // A run wholly inside the crop is passed on in one piece, and only a run that crosses an edge
    // is split up. One wholly outside meets neither condition and is dropped.
    if (address >= crop_.begin && address + bytes.size() <= crop_.end) {
        inner_.dataRun(address, bytes, line, recordBytes);
    } else if (address < crop_.end && address + bytes.size() > crop_.begin) {
        HexRecordSink::dataRun(address, bytes, line, recordBytes); // record by record
    }
}

ImageLayout layOut(const AddressRanges& ranges, const LayoutChoices& choices) {
    // Tested before the plain empty case, because with a crop the fault has to name the part that
    // held nothing.
    if (ranges.empty() && choices.crop) {
        fail({.fault = HexFault::NoDataInPart,
              .expected = choices.crop->end,
              .address = choices.crop->begin});
    }
    if (ranges.empty()) {
        fail({.fault = HexFault::NoData});
    }
    ImageLayout layout;
    layout.base = choices.base.value_or(ranges.lowest());
    if (ranges.lowest() < layout.base) {
        fail({.fault = HexFault::BelowBase, .expected = layout.base, .address = ranges.lowest()});
    }
    // Ends are exclusive while the fault names the last byte. Base 0x1000 and size 0x100 end at
    // 0x1100; ranges ending at 0x1180 fail with address 0x117F and expected 0x1100.
    const std::uint64_t end = choices.size ? layout.base + *choices.size : ranges.end();
    if (ranges.end() > end) {
        fail({.fault = HexFault::PastSize, .expected = end, .address = ranges.end() - 1});
    }
    layout.size = end - layout.base;
    // maxSpan limits only a size taken from the data; a chosen size is used as given.
    if (!choices.size && layout.size > choices.maxSpan) {
        AddressRange hole = ranges.widestHole();
        if (ranges.lowest() - layout.base > hole.end - hole.begin) {
            hole = {layout.base, ranges.lowest()}; // the gap up to a chosen base
        }
        throw HexError({.fault = HexFault::SpanTooLarge,
                        .said = hole.end,
                        .value = layout.size,
                        .address = hole.begin},
                       partsWithin(ranges, choices.maxSpan));
    }
    return layout;
}

// The bounds may be provisional: the first pass gives maxSpan as the size before the real end is
// known. They only limit where data may land, and finish() is told the final layout.
ImagePlacer::ImagePlacer(ImageStore& store, ImageLayout bounds, const LayoutChoices& choices)
    : store_(store), bounds_(bounds), fill_(choices.fill), overlap_(choices.overlap),
      windows_(store, choices.fill) {}

// The order of steps matters: bounds first, then the comparison with earlier bytes, and the write
// last, as writing sooner would make every overlapped byte compare equal to itself.
void ImagePlacer::data(std::uint64_t address, std::span<const std::uint8_t> bytes,
                       std::uint64_t line) {
    // The text is read twice; a file that changed in between may place data elsewhere.
    if (address < bounds_.base || address + bytes.size() - bounds_.base > bounds_.size) {
        fail({.fault = address < bounds_.base ? HexFault::BelowBase : HexFault::PastSize,
              .line = line,
              .expected = address < bounds_.base ? bounds_.base : bounds_.base + bounds_.size,
              .address = address});
    }
    // The whole record is counted, then each part already written is taken off again, so the total
    // is that of distinct bytes. 16 bytes at 0 and 16 at 8 give 16 + 16 - 8 = 24.
    writtenBytes_ += bytes.size();
    written_.add(address, address + bytes.size(), [&](std::uint64_t begin, std::uint64_t end) {
        writtenBytes_ -= end - begin;
        earlier_.resize(end - begin);
        // Read through the windows, because the earlier bytes may not have reached the store yet.
        windows_.read(begin - bounds_.base, earlier_);
        const auto given = bytes.subspan(begin - address, end - begin);
        for (std::size_t i = 0; i < earlier_.size(); ++i) {
            if (earlier_[i] == given[i]) {
                ++overlapsSame_;
            } else if (overlap_ == OverlapRule::LastWins) {
                // Only counted here; the write after the loop replaces the value.
                ++overlapsReplaced_;
            } else {
                fail({.fault = HexFault::Conflict,
                      .line = line,
                      .found = earlier_[i],
                      .expected = given[i],
                      .address = begin + i});
            }
        }
    });
    windows_.write(address - bounds_.base, bytes);
}

void ImagePlacer::finish(const ImageLayout& layout) {
    // Must come first: stored() knows only what has reached the store, so data still in a window
    // would be taken for a hole.
    windows_.flush();
    // This counts the small holes the windows filled as well as those filled below: 0xF0 distinct
    // bytes in a layout of 0x100 leave 0x10.
    filled_ = layout.size - writtenBytes_; // every byte written lies in the layout
    // Small holes went to the store with the data around them; the rest is written here.
    const std::vector<std::uint8_t> fill(std::min<std::uint64_t>(kFillBytes, layout.size), fill_);
    const std::uint64_t first = layout.base - bounds_.base; // (the same base: 0)
    windows_.stored().forEachHole(
        first, first + layout.size, [&](std::uint64_t begin, std::uint64_t end) {
            // A hole longer than the fill buffer takes several writes: 2.5 MiB goes out as 1, 1
            // and 0.5 MiB.
            for (std::uint64_t at = begin; at < end;) {
                const auto n = std::min<std::uint64_t>(fill.size(), end - at);
                store_.write(at, std::span(fill).first(n));
                at += n;
            }
        });
}

namespace {

// The first pass: the ranges, and the data placed from the first record's address (or the
// chosen base) on for as long as nothing lies below it and the image stays within its bounds.
class FirstPass final : public HexRecordSink {
  public:
    FirstPass(ImageStore& store, const LayoutChoices& choices) : store_(store), choices_(choices) {}

    void data(std::uint64_t address, std::span<const std::uint8_t> bytes,
              std::uint64_t line) override {
        // After giving up, records still arrive here so that the ranges cover the whole file.
        if (gaveUp_) {
            ranges_.add(address, address + bytes.size());
            return;
        }
        // Without a chosen base, the first record's address serves as one until a lower address
        // turns up.
        if (!placer) {
            const std::uint64_t base = choices_.base.value_or(address);
            placer.emplace(store_, ImageLayout{base, choices_.size.value_or(choices_.maxSpan)},
                           choices_);
            base_ = base;
        }
        // If the first record was at 0x1000, a later one at 0x0F00 would move every offset already
        // written by 0x100, so placing stops there.
        const std::uint64_t limit = choices_.size.value_or(choices_.maxSpan);
        if (address < base_ || address + bytes.size() - base_ > limit) {
            // The second pass (or the layout's fault) takes over, with the ranges so far.
            gaveUp_ = true;
            // The ranges have to be moved out before reset() destroys the placer that holds them.
            ranges_ = placer->takeWritten();
            placer.reset();
            ranges_.add(address, address + bytes.size());
            return;
        }
        placer->data(address, bytes, line); // which keeps the ranges meanwhile
    }

    // Every record's range, merged.
    const AddressRanges& ranges() const { return placer ? placer->written() : ranges_; }

    // Empty before the first record and after giving up. If it is still set when the pass ends,
    // its data is in place and no second pass is needed.
    std::optional<ImagePlacer> placer;

  private:
    ImageStore& store_;
    const LayoutChoices& choices_;
    AddressRanges ranges_; // once the placer gave up
    std::uint64_t base_ = 0;
    bool gaveUp_ = false;
};

} // namespace

FlatImage flattenRecords(ImageFormat format, const HexReadOptions& options,
                         const LayoutChoices& choices, const TextPass& pass, ImageStore& store,
                         const AddressRanges* known) {
    FlatImage image;
    // A crop drops what lies outside it before any sink sees it.
    std::optional<FirstPass> first;
    if (known == nullptr) {
        HexDecoder decoder(format, options);
        MaybeCropped sink(first.emplace(store, choices), choices.crop);
        pass(decoder, sink.sink());
        decoder.finish(sink.sink());
        image.facts = decoder.facts();
        // Points into `first`, which therefore has to live until the placer is finished.
        known = &first->ranges();
    }
    // A first pass that gave up over a chosen base, a chosen size or the span limit ends here with
    // the matching fault, before a second pass starts.
    image.layout = layOut(*known, choices);
    image.ranges = known->list();
    std::optional<ImagePlacer> second;
    ImagePlacer* placer = first && first->placer ? &*first->placer : nullptr;
    if (placer == nullptr) {
        // Offsets only grow when the base moves down, so the second pass covers every byte the
        // first one wrote.
        image.passes = 2;
        // The new placer starts with no ranges, no overlap counts and nothing marked as stored.
        // Overlaps are not counted twice, and bytes the first pass left in the store are
        // overwritten by data or fill.
        placer = &second.emplace(store, image.layout, choices);
        HexDecoder decoder(format, options);
        MaybeCropped sink(*placer, choices.crop);
        pass(decoder, sink.sink());
        decoder.finish(sink.sink());
        if (!first) {
            image.facts = decoder.facts();
        }
    }
    placer->finish(image.layout);
    image.overlapsSame = placer->overlapsSame();
    image.overlapsReplaced = placer->overlapsReplaced();
    image.filled = placer->filled();
    return image;
}

DecodedImage decodeImage(ImageFormat format, std::span<const std::uint8_t> text,
                         const HexReadOptions& options, const LayoutChoices& choices) {
    DecodedImage decoded;
    // The store writes straight into the result. The text may be fed twice, so it must stay
    // unchanged until flattenRecords() returns.
    MemoryStore store(decoded.bytes);
    decoded.image = flattenRecords(
        format, options, choices,
        [&](HexDecoder& decoder, HexRecordSink& sink) { decoder.feed(text, sink); }, store);
    return decoded;
}

} // namespace morvane::ops
