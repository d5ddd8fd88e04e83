#include "ops/records/flat_image.h"

#include <algorithm>
#include <cstring>

namespace morvane::ops {
namespace {

// Adjacent records are gathered up to this much before one write to the store.
constexpr std::size_t kPlaceBuffer = std::size_t{1} << 20;

[[noreturn]] void fail(HexFacts facts) {
    throw HexError(facts);
}

class MemoryStore final : public ImageStore {
  public:
    explicit MemoryStore(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    void write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        if (offset + bytes.size() > bytes_.size()) {
            bytes_.resize(offset + bytes.size());
        }
        std::memcpy(bytes_.data() + offset, bytes.data(), bytes.size());
    }
    void read(std::uint64_t offset, std::span<std::uint8_t> bytes) override {
        std::memcpy(bytes.data(), bytes_.data() + offset, bytes.size());
    }

  private:
    std::vector<std::uint8_t>& bytes_;
};

// The ranges in groups that each span at most `span` bytes, in order.
std::vector<AddressRange> partsWithin(const AddressRanges& ranges, std::uint64_t span) {
    std::vector<AddressRange> parts;
    for (const AddressRange& range : ranges.list()) {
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
    const std::uint64_t from = std::max(address, crop_.begin);
    const std::uint64_t to = std::min(address + bytes.size(), crop_.end);
    if (from < to) {
        inner_.data(from, bytes.subspan(from - address, to - from), line);
    }
}

void CroppingSink::dataRun(std::uint64_t address, std::span<const std::uint8_t> bytes,
                           std::uint64_t line, std::size_t recordBytes) {
    if (address >= crop_.begin && address + bytes.size() <= crop_.end) {
        inner_.dataRun(address, bytes, line, recordBytes);
    } else if (address < crop_.end && address + bytes.size() > crop_.begin) {
        HexRecordSink::dataRun(address, bytes, line, recordBytes); // record by record
    }
}

ImageLayout layOut(const AddressRanges& ranges, const LayoutChoices& choices) {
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
    const std::uint64_t end = choices.size ? layout.base + *choices.size : ranges.end();
    if (ranges.end() > end) {
        fail({.fault = HexFault::PastSize, .expected = end, .address = ranges.end() - 1});
    }
    layout.size = end - layout.base;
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

ImagePlacer::ImagePlacer(ImageStore& store, ImageLayout bounds, const LayoutChoices& choices)
    : store_(store), bounds_(bounds), fill_(choices.fill), overlap_(choices.overlap),
      window_(2 * kPlaceBuffer), low_(kPlaceBuffer), high_(kPlaceBuffer) {}

void ImagePlacer::flush() {
    if (high_ > low_) {
        store_.write(pendingOffset_, std::span(window_).subspan(low_, high_ - low_));
    }
    low_ = high_ = window_.size() / 2;
}

void ImagePlacer::data(std::uint64_t address, std::span<const std::uint8_t> bytes,
                       std::uint64_t line) {
    // The text is read twice; a file that changed in between may place data elsewhere.
    if (address < bounds_.base || address + bytes.size() - bounds_.base > bounds_.size) {
        fail({.fault = address < bounds_.base ? HexFault::BelowBase : HexFault::PastSize,
              .line = line,
              .expected = address < bounds_.base ? bounds_.base : bounds_.base + bounds_.size,
              .address = address});
    }
    const std::uint64_t offset = address - bounds_.base;
    written_.add(address, address + bytes.size(), [&](std::uint64_t begin, std::uint64_t end) {
        flush(); // the earlier bytes may still wait here
        earlier_.resize(end - begin);
        store_.read(begin - bounds_.base, earlier_);
        const auto given = bytes.subspan(begin - address, end - begin);
        for (std::size_t i = 0; i < earlier_.size(); ++i) {
            if (earlier_[i] == given[i]) {
                ++overlapsSame_;
            } else if (overlap_ == OverlapRule::LastWins) {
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
    const std::size_t n = bytes.size();
    const bool empty = high_ == low_;
    if (!empty && offset == pendingOffset_ + (high_ - low_) && high_ + n <= window_.size()) {
        std::copy(bytes.begin(), bytes.end(), window_.begin() + static_cast<std::ptrdiff_t>(high_));
        high_ += n;
        return;
    }
    if (!empty && offset + n == pendingOffset_ && low_ >= n) {
        low_ -= n;
        std::copy(bytes.begin(), bytes.end(), window_.begin() + static_cast<std::ptrdiff_t>(low_));
        pendingOffset_ = offset;
        return;
    }
    flush();
    if (n > window_.size() / 2) {
        store_.write(offset, bytes);
        return;
    }
    std::copy(bytes.begin(), bytes.end(), window_.begin() + static_cast<std::ptrdiff_t>(low_));
    high_ = low_ + n;
    pendingOffset_ = offset;
}

void ImagePlacer::finish(const ImageLayout& layout) {
    flush();
    const std::vector<std::uint8_t> fill(std::min<std::uint64_t>(kPlaceBuffer, layout.size), fill_);
    written_.forEachHole(layout.base, layout.base + layout.size,
                         [&](std::uint64_t begin, std::uint64_t end) {
                             filled_ += end - begin;
                             for (std::uint64_t at = begin; at < end;) {
                                 const auto n = std::min<std::uint64_t>(fill.size(), end - at);
                                 store_.write(at - layout.base, std::span(fill).first(n));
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
        ranges.add(address, address + bytes.size());
        if (gaveUp_) {
            return;
        }
        if (!placer) {
            const std::uint64_t base = choices_.base.value_or(address);
            placer.emplace(store_, ImageLayout{base, choices_.size.value_or(choices_.maxSpan)},
                           choices_);
            base_ = base;
        }
        const std::uint64_t limit = choices_.size.value_or(choices_.maxSpan);
        if (address < base_ || address + bytes.size() - base_ > limit) {
            // The second pass (or the layout's fault) takes over.
            gaveUp_ = true;
            placer.reset();
            return;
        }
        placer->data(address, bytes, line);
    }

    AddressRanges ranges;
    std::optional<ImagePlacer> placer;

  private:
    ImageStore& store_;
    const LayoutChoices& choices_;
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
        known = &first->ranges;
    }
    image.layout = layOut(*known, choices);
    image.ranges = known->list();
    std::optional<ImagePlacer> second;
    ImagePlacer* placer = first && first->placer ? &*first->placer : nullptr;
    if (placer == nullptr) {
        // Offsets only grow when the base moves down, so the second pass covers every byte the
        // first one wrote.
        image.passes = 2;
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
    MemoryStore store(decoded.bytes);
    decoded.image = flattenRecords(
        format, options, choices,
        [&](HexDecoder& decoder, HexRecordSink& sink) { decoder.feed(text, sink); }, store);
    return decoded;
}

} // namespace morvane::ops
