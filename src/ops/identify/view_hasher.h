#pragma once

// The CRC-32 of every view of a dump in one sequential pass. Views that are parts of the dump,
// or of one of its byte-permuted streams (swap16, rev32, wswap32, bitrev and their pairs),
// take their CRC from the CRCs of the stream's segments; padding, doubling and inversion come
// from CRC arithmetic; deint2 from the halves spread over zeros; lanes from one CRC per lane
// and bank. No view is ever held whole.

#include "ops/identify/skipper.h"
#include "ops/identify/views.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace morvane::ops::identify {

struct ViewCrc {
    View view;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

class ViewHasher {
  public:
    // Every chunk but the last holds a multiple of this many bytes, so that each chunk starts
    // at a bus word of every lane layout.
    static constexpr std::size_t kChunkUnit = 8;

    // A dump of `size` bytes; `headers` are the blocks header rules found in it.
    ViewHasher(std::uint64_t size, std::span<const SkipResult> headers);
    ~ViewHasher();
    ViewHasher(const ViewHasher&) = delete;
    ViewHasher& operator=(const ViewHasher&) = delete;

    // The dump's bytes in order. Throws std::logic_error past the size, or for a chunk that is
    // not a multiple of kChunkUnit before the last.
    void update(std::span<const std::uint8_t> chunk);

    // The same in parts that share no state, for a caller that runs them on threads of its own:
    // check(chunk), then updatePart(part, chunk) for every part (in any order, at once), then
    // advance(chunk.size()).
    static constexpr std::size_t kParts = 4;
    void check(std::span<const std::uint8_t> chunk) const;
    void updatePart(std::size_t part, std::span<const std::uint8_t> chunk);
    void advance(std::size_t bytes);
    // Every view's size and CRC, in the order they are reported; after the last byte.
    std::vector<ViewCrc> finish() const;
    // The one value every byte has, when they all have one (a blank or erased chip).
    std::optional<std::uint8_t> blankByte() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The lane layouts tried: byte lanes of 2 and 4 chips, 16-bit lanes of 2 and 4, and the 16-bit
// lanes of the dump after swap16 (a 68000 board's _SWAP loads).
struct LaneLayout {
    std::uint8_t ways;
    std::uint8_t width;
    bool swapped;
};
std::span<const LaneLayout> laneLayouts();
// The banks a lane is cut into: whole, halves, quarters.
inline constexpr std::array<std::uint8_t, 3> kLaneBanks = {1, 2, 4};
// The fixed header sizes stripped whatever the header rules say (iNES and FDS, Lynx, Atari
// 7800, copier headers).
inline constexpr std::array<std::uint64_t, 4> kHeaderSizes = {16, 64, 128, 512};

} // namespace morvane::ops::identify
