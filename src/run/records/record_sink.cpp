/*
 * Encodes a result's bytes into record text as they arrive and passes the text to the target
 * through a WriteBehind. Bytes carry no address of their own: next_ starts at the origin and
 * advances with each piece, so they must come in order. finish() has to follow the last write, or
 * the text still gathered and the end of the records are not handed on.
 */
#include "run/records/record_sink.h"

namespace morvane::run {
namespace {

// Record text is handed on in pieces of about this size.
constexpr std::size_t kTextBytes = std::size_t{1} << 20;

} // namespace

RecordSink::RecordSink(ByteSink& target, const ops::HexRecordPlan& plan, std::uint64_t origin,
                       std::shared_ptr<const std::vector<ops::AddressRange>> keep)
    : encoder_(plan), next_(origin), keep_(std::move(keep)),
      writer_(
          [&target](std::uint64_t, std::span<const std::uint8_t> text) { target.write(text); }) {
    encoder_.begin(writer_.next());
}

void RecordSink::write(std::span<const std::uint8_t> bytes) {
    // Encoded a piece at a time, so the text waiting here stays small.
    constexpr std::size_t kPiece = kTextBytes / 4;
    while (!bytes.empty()) {
        const auto piece = bytes.first(std::min(bytes.size(), kPiece));
        std::string& text = writer_.next();
        if (text.capacity() < kTextBytes + kTextBytes / 2) {
            text.reserve(kTextBytes + kTextBytes / 2);
        }
        encode(piece, text);
        next_ += piece.size();
        bytes = bytes.subspan(piece.size());
        if (text.size() >= kTextBytes) {
            pass();
        }
    }
}

void RecordSink::encode(std::span<const std::uint8_t> piece, std::string& text) {
    if (!keep_) {
        encoder_.data(next_, piece, text);
        return;
    }
    const std::uint64_t end = next_ + piece.size();
    const std::vector<ops::AddressRange>& keep = *keep_;
    // keepAt_ lasts across calls, so ranges already passed are not searched again; this relies on
    // keep being in ascending order.
    while (keepAt_ < keep.size() && keep[keepAt_].end <= next_) {
        ++keepAt_;
    }
    for (std::size_t k = keepAt_; k < keep.size() && keep[k].begin < end; ++k) {
        // With next_ at 0x100, a piece of 0x100 bytes and a range 0x180 to 0x280, bytes 0x180 to
        // 0x200 are encoded now and the rest with the next piece.
        const std::uint64_t from = std::max(keep[k].begin, next_);
        const std::uint64_t to = std::min(keep[k].end, end);
        if (from < to) {
            encoder_.data(from, piece.subspan(from - next_, to - from), text);
        }
    }
}

void RecordSink::finish() {
    encoder_.finish(writer_.next());
    pass();
    writer_.drain();
}

void RecordSink::pass() {
    textBytes_ += writer_.next().size();
    writer_.submit();
}

} // namespace morvane::run
