#include "run/record_sink.h"

namespace morvane::run {
namespace {

// Record text is handed on in pieces of about this size.
constexpr std::size_t kTextBytes = std::size_t{1} << 20;

} // namespace

RecordSink::RecordSink(ByteSink& target, const ops::HexRecordPlan& plan, std::uint64_t origin)
    : target_(target), encoder_(plan), next_(origin) {
    text_.reserve(kTextBytes + kTextBytes / 2);
    encoder_.begin(text_);
}

void RecordSink::write(std::span<const std::uint8_t> bytes) {
    // Encoded a piece at a time, so the text waiting here stays small.
    constexpr std::size_t kPiece = kTextBytes / 4;
    while (!bytes.empty()) {
        const auto piece = bytes.first(std::min(bytes.size(), kPiece));
        encoder_.data(next_, piece, text_);
        next_ += piece.size();
        bytes = bytes.subspan(piece.size());
        if (text_.size() >= kTextBytes) {
            pass();
        }
    }
}

void RecordSink::finish() {
    encoder_.finish(text_);
    pass();
}

void RecordSink::pass() {
    target_.write({reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size()});
    textBytes_ += text_.size();
    text_.clear();
}

} // namespace morvane::run
