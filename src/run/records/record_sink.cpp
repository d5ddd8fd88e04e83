#include "run/records/record_sink.h"

namespace morvane::run {
namespace {

// Record text is handed on in pieces of about this size.
constexpr std::size_t kTextBytes = std::size_t{1} << 20;

} // namespace

RecordSink::RecordSink(ByteSink& target, const ops::HexRecordPlan& plan, std::uint64_t origin)
    : encoder_(plan), next_(origin),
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
        encoder_.data(next_, piece, text);
        next_ += piece.size();
        bytes = bytes.subspan(piece.size());
        if (text.size() >= kTextBytes) {
            pass();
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
