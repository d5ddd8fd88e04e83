#include "run/sink_behind.h"

#include "io/platform.h"

#include <algorithm>
#include <cstring>

namespace morvane::run {

namespace {
// Pieces made of whole huge pages: first touching them costs a fault per 2 MiB, not per 4 KiB.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
static_assert(SinkBehind::kPieceBytes % kHugePageBytes == 0 &&
              kHugePageBytes % platform::kDirectAlignment == 0);
} // namespace

SinkBehind::Piece::Piece() : bytes(kPieceBytes, kHugePageBytes) {
    platform::adviseHugePages(bytes.data(), kPieceBytes);
}

SinkBehind::SinkBehind(ByteSink& target)
    : target_(target), writer_([&target](std::uint64_t, std::span<const std::uint8_t> bytes) {
          target.write(bytes);
      }) {}

void SinkBehind::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        Piece& piece = writer_.next();
        const std::size_t take = std::min(bytes.size(), kPieceBytes - piece.used);
        std::memcpy(piece.bytes.data() + piece.used, bytes.data(), take);
        piece.used += take;
        bytes = bytes.subspan(take);
        written_ = true;
        if (piece.used == kPieceBytes) {
            writer_.submit();
        }
    }
}

bool SinkBehind::restart() {
    if (written_) {
        writer_.drain();
        writer_.next().clear();
        written_ = false;
    }
    return target_.restart();
}

void SinkBehind::finish() {
    if (writer_.next().used > 0) {
        writer_.submit();
    }
    writer_.drain();
}

} // namespace morvane::run
