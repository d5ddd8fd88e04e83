#pragma once

// A result's bytes written on a thread of their own, so that the work that makes them (applying
// a patch, taking its CRC-32s, reading the source) overlaps with the system's writing. The bytes
// are gathered in page-aligned pieces: a result file that writes past the system's cache takes
// each whole piece as it is. Memory: kPieces pieces, whatever the size of the result.

#include "io/aligned_buffer.h"
#include "io/byte_sink.h"
#include "run/write_behind.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace morvane::run {

class SinkBehind final : public ByteSink {
  public:
    static constexpr std::size_t kPieceBytes = std::size_t{4} << 20;
    // Enough for the work to run a window of VCDIFF (8 MiB as xdelta3 makes them) ahead of the
    // writer: with two, the writer waited out each window's decoding (256 MiB: 0.13 s against
    // 0.12 s with four).
    static constexpr std::size_t kPieces = 4;

    // `target` is written on the writer thread only, until finish() returns.
    explicit SinkBehind(ByteSink& target);
    // Drops what is not yet written (call finish() first to have it all).
    ~SinkBehind() override = default;

    void write(std::span<const std::uint8_t> bytes) override;
    // Waits for the writes under way, drops what waits, then begins the target again.
    bool restart() override;
    // Hands on the last piece and waits until the target has every byte; what the target threw
    // on the way comes out here (or out of an earlier write()).
    void finish();

  private:
    struct Piece {
        Piece();
        const std::uint8_t* data() const { return bytes.data(); }
        std::size_t size() const { return used; }
        void clear() { used = 0; }
        AlignedBuffer bytes;
        std::size_t used = 0;
    };

    ByteSink& target_;
    bool written_ = false; // a byte has been taken since the start (or the last restart)
    BasicWriteBehind<Piece, kPieces> writer_;
};

} // namespace morvane::run
