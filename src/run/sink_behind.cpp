#include "run/sink_behind.h"

#include "io/platform.h"

#include <algorithm>
#include <cstring>

namespace morvane::run {

SinkBehind::Piece::Piece() : bytes(kPieceBytes, platform::kDirectAlignment) {}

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
