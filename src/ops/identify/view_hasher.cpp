// The one-pass view hasher.
#include "ops/identify/view_hasher.h"

#include "ops/chips/chip_groups.h"
#include "ops/identify/crc_algebra.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <tuple>

namespace morvane::ops::identify {
namespace {

using guess::Step;
using guess::Transform;

// Computes the CRC-32 of many rearrangements of a dump in one pass, without storing the dump. Each
// chunk is turned into several permuted streams and dealt into lanes, and running CRCs are kept at
// cut positions chosen in the constructor. When all bytes are in, finish derives the views from
// those kept values by CRC arithmetic, reading no data again. The work on a chunk is split into
// parts with separate state; the position they share moves on only after all of them have seen the
// chunk. Chunks must come in order and add up to the size given at construction.
constexpr std::array<LaneLayout, 6> kLaneLayouts = {{
    {2, 1, false},
    {4, 1, false},
    {2, 2, false},
    {4, 2, false},
    {2, 2, true},
    {4, 2, true},
}};

// The byte-permuted streams of the dump whose segments are hashed.
enum Stream : std::uint8_t { AsIs, Swap16, Rev32, Wswap32, Bitrev, BitrevSwap16, BitrevRev32 };
// Must equal the number of Stream values, which index the vector of running CRCs directly.
constexpr std::size_t kStreams = 7;

// Copies with the step applied, eight bytes at a time as a little-endian 64-bit word (which the
// compiler turns into vector shuffles); a trailing part shorter than the step's unit is copied
// as it is.
template <typename Word>
void wordsInto(const std::uint8_t* from, std::uint8_t* to, std::size_t size, Word word) {
    // The memcpy calls allow unaligned buffers; each full group of eight is read before it is
    // written.
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t x;
        std::memcpy(&x, from + i, 8);
        x = word(x);
        std::memcpy(to + i, &x, 8);
    }
    // The tail is padded with zeros to eight bytes, and only its own bytes are copied back.
    // Callers pass a size that is a multiple of the step's unit, so no padding byte is swapped
    // into the output.
    if (i < size) {
        std::uint8_t tail[8] = {};
        std::memcpy(tail, from + i, size - i);
        std::uint64_t x;
        std::memcpy(&x, tail, 8);
        x = word(x);
        std::memcpy(tail, &x, 8);
        // Only the tail's whole units are the step's; the rest stays as it was.
        std::memcpy(to + i, tail, size - i);
    }
}

// Byte 0 of the buffer is the low byte of the word, so this mask picks bytes 0, 2, 4 and 6, and
// the one below picks bytes 0, 1, 4 and 5.
constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFULL;
constexpr std::uint64_t kEvenWords = 0x0000FFFF0000FFFFULL;

// Bytes 0 1 2 3 become 1 0 3 2. With an odd size the last byte has no partner and is copied
// unchanged.
void swap16Into(const std::uint8_t* from, std::uint8_t* to, std::size_t size) {
    wordsInto(from, to, size / 2 * 2,
              [](std::uint64_t x) { return (x & kEvenBytes) << 8 | ((x >> 8) & kEvenBytes); });
    if (size % 2 != 0) {
        to[size - 1] = from[size - 1];
    }
}

// Bytes 0 to 7 become 3 2 1 0 7 6 5 4: the full byte swap gives 7 6 5 4 3 2 1 0, and exchanging
// the 32-bit halves puts the two groups back in order. One to three bytes left at the end are
// copied unchanged.
void rev32Into(const std::uint8_t* from, std::uint8_t* to, std::size_t size) {
    const std::size_t whole = size / 4 * 4;
    wordsInto(from, to, whole, [](std::uint64_t x) {
        const std::uint64_t r = __builtin_bswap64(x);
        return r >> 32 | r << 32;
    });
    std::memcpy(to + whole, from + whole, size - whole);
}

// Exchanges the 16-bit halves of each 32-bit group and keeps the byte order inside them, so 0 1 2
// 3 becomes 2 3 0 1.
void wswap32Into(const std::uint8_t* from, std::uint8_t* to, std::size_t size) {
    const std::size_t whole = size / 4 * 4;
    wordsInto(from, to, whole,
              [](std::uint64_t x) { return (x & kEvenWords) << 16 | ((x >> 16) & kEvenWords); });
    std::memcpy(to + whole, from + whole, size - whole);
}

// Swaps nibbles, then bit pairs, then single bits within each byte: 0x01 goes to 0x10, 0x40 and
// 0x80. The unit is one byte, so any size can be passed without separate care for the tail.
void bitrevInto(const std::uint8_t* from, std::uint8_t* to, std::size_t size) {
    wordsInto(from, to, size, [](std::uint64_t x) {
        x = (x & 0x0F0F0F0F0F0F0F0FULL) << 4 | ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL);
        x = (x & 0x3333333333333333ULL) << 2 | ((x >> 2) & 0x3333333333333333ULL);
        return (x & 0x5555555555555555ULL) << 1 | ((x >> 1) & 0x5555555555555555ULL);
    });
}

// The lanes of `ways` chips `width` bytes wide, one loop per layout so that every move is of a
// known size.
template <std::size_t Ways, std::size_t Width>
void dealLanes(const std::uint8_t* from, std::size_t size, std::uint8_t* const* lanes) {
    // With two ways of width 2, bytes 0 to 7 give lane 0 the bytes 0 1 4 5 and lane 1 the bytes 2
    // 3 6 7. Bytes after the last full group are not dealt, so callers pass whole groups.
    const std::size_t groups = size / (Ways * Width);
    for (std::size_t g = 0; g < groups; ++g) {
        for (std::size_t k = 0; k < Ways; ++k) {
            std::memcpy(lanes[k] + g * Width, from + (g * Ways + k) * Width, Width);
        }
    }
}

void dealLanes(const LaneLayout& layout, const std::uint8_t* from, std::size_t size,
               std::uint8_t* const* lanes) {
    // The branches cover just the four shapes in the layout table; a new shape there would fall
    // into the wrong loop unless it gets a branch here. The swapped flag plays no part, as the
    // caller chooses the source bytes.
    if (layout.ways == 2 && layout.width == 1) {
        std::uint8_t* const chips[] = {lanes[0], lanes[1]};
        dealGroups(std::span(from, size), 1, chips); // SSE2 for the commonest pair
    } else if (layout.ways == 4 && layout.width == 1) {
        dealLanes<4, 1>(from, size, lanes);
    } else if (layout.ways == 2) {
        dealLanes<2, 2>(from, size, lanes);
    } else {
        dealLanes<4, 2>(from, size, lanes);
    }
}

// The CRC of a stream, kept at each of sorted bounds as it passes them, so that the CRC of
// the stream between two bounds comes from the two: the part from the start is a kept value, any
// other one CRC-32 join.
class SegmentedCrc {
  public:
    // The bounds must be sorted, without duplicates, and start with 0, as boundsOf makes them.
    // bounds_ is declared before prefixes_, so its size is already known when prefixes_ is made.
    explicit SegmentedCrc(std::vector<std::uint64_t> bounds)
        : bounds_(std::move(bounds)), prefixes_(bounds_.size(), 0) {}

    void update(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            // Stops at the next bound so that its prefix can be recorded. With bounds 0, 4 and 8,
            // a chunk of 6 bytes is hashed as 4 and then 2. The total fed must not pass the last
            // bound, since there is no next bound to measure against.
            const std::size_t take = static_cast<std::size_t>(
                std::min<std::uint64_t>(bytes.size(), bounds_[next_] - pos_));
            crc_ = crc32(crc_, bytes.first(take));
            pos_ += take;
            bytes = bytes.subspan(take);
            while (next_ < bounds_.size() && pos_ == bounds_[next_]) {
                prefixes_[next_++] = crc_;
            }
        }
    }

    // [begin, end) must both be bounds.
    std::uint32_t crcOf(std::uint64_t begin, std::uint64_t end) const {
        // Valid only once the stream has reached `end`; until then the kept value is still its
        // initial 0.
        const std::uint32_t whole = prefixes_[indexOf(end)];
        if (begin == 0) {
            return whole;
        }
        // crc(A ‖ B) = crc(A) x^(8|B|) ^ crc(B), so crc(B) = crc(A ‖ B) ^ crc(A) x^(8|B|).
        return crc32Combine(prefixes_[indexOf(begin)], whole, end - begin);
    }

    std::uint64_t length() const { return bounds_.back(); }

  private:
    std::size_t indexOf(std::uint64_t bound) const {
        // An exact lookup only for a position that is a bound; for another one it would give the
        // next higher bound's index without any sign of it.
        return static_cast<std::size_t>(std::lower_bound(bounds_.begin(), bounds_.end(), bound) -
                                        bounds_.begin());
    }

    std::vector<std::uint64_t> bounds_;
    std::vector<std::uint32_t> prefixes_; // the CRC of [0, bounds_[k])
    std::uint32_t crc_ = 0;
    std::uint64_t pos_ = 0;
    std::size_t next_ = 1; // the next bound to reach; bounds_[0] is 0
};

// Cuts beyond the length are dropped because the stream would never reach them. For a length of 0
// the result is the single bound 0.
std::vector<std::uint64_t> boundsOf(std::vector<std::uint64_t> cuts, std::uint64_t length) {
    cuts.push_back(0);
    cuts.push_back(length);
    std::erase_if(cuts, [&](std::uint64_t cut) { return cut > length; });
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

// Whether a lane of `laneSize` bytes cuts into `banks` banks of whole bus words.
bool bankable(std::uint64_t laneSize, std::uint64_t width, std::uint64_t banks) {
    // Counts words rather than bytes: a lane of 6 bytes with width 2 has 3 words and does not cut
    // into 2 banks, although 6 is even.
    return (laneSize / width) % banks == 0;
}

struct Lanes {
    LaneLayout layout;
    std::vector<SegmentedCrc> lanes;
};

struct HeaderBlock {
    std::uint64_t begin;
    std::uint64_t end;
    SkipOperation operation;
    std::string label;
};

} // namespace

// During a chunk each part writes only its own streams, lane sets, buffers and flags, and merely
// reads pos. The vectors of streams and lanes are not resized after construction.
struct ViewHasher::State {
    std::uint64_t size;
    std::uint64_t half;
    std::vector<HeaderBlock> headers;
    std::vector<SegmentedCrc> streams;
    std::vector<Lanes> lanes;
    std::uint32_t spreadA = 0; // the first half's bytes at the even places of zeros
    std::uint32_t spreadB = 0; // the second half's, likewise
    std::uint64_t pos = 0;
    std::optional<std::uint8_t> first;
    bool blank = true;
    // Each part's own buffers, so that parts can run on threads of their own.
    std::vector<std::uint8_t> spread;                 // part 0
    std::vector<std::uint8_t> swapped, swappedLanes;  // part 1
    std::vector<std::uint8_t> transformed;            // part 1
    std::vector<std::uint8_t> reversed, reversedOnce; // part 2
    std::vector<std::uint8_t> lane;                   // part 3

    // Buffers only grow, so a shorter last chunk leaves old bytes at the end; users must take the
    // chunk's length, not the buffer's size.
    static void grow(std::vector<std::uint8_t>& buffer, std::size_t bytes) {
        if (buffer.size() < bytes) {
            buffer.resize(bytes);
        }
    }

    void updatePart(std::size_t part, std::span<const std::uint8_t> chunk);

    // Hashes the bytes with a zero after each: a0 a1 becomes a0 0 a1 0. Only even places are
    // written, so the zeros between them last from chunk to chunk.
    void addSpread(std::uint32_t& crc, const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            spread[2 * i] = bytes[i];
        }
        crc = crc32(crc, std::span<const std::uint8_t>(spread.data(), 2 * count));
    }

    // 0 and the size are bounds of every stream, so this lookup always hits.
    std::uint32_t whole(Stream stream) const { return streams[stream].crcOf(0, size); }
    std::uint32_t part(Stream stream, std::uint64_t begin, std::uint64_t end) const {
        return streams[stream].crcOf(begin, end);
    }

    // The CRC of a transform's view, when the pass has what it needs; `zeros` is the CRC of the
    // paired bytes' length of zeros.
    std::optional<std::uint32_t> transformCrc(Transform transform, std::uint32_t zeros) const;
};

ViewHasher::ViewHasher(std::uint64_t size, std::span<const SkipResult> found)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.size = size;
    s.half = size / 2;
    // The halves are needed for the half views and halfswap. With an odd size, 2 * half is one
    // less than the size and marks off the last byte: 7 gives 3 and 6.
    std::vector<std::uint64_t> cuts = {s.half, 2 * s.half};
    for (const std::uint64_t header : kHeaderSizes) {
        if (header < size) {
            std::string label;
            // These header sizes are tried whether or not a detector matched; a match on the same
            // block only lends its name, and the first one wins.
            for (const SkipResult& result : found) {
                if (result.begin == header && result.end == size &&
                    result.operation == SkipOperation::None) {
                    label = result.detector;
                    break;
                }
            }
            s.headers.push_back({header, size, SkipOperation::None, label});
            cuts.push_back(header);
        }
    }
    for (const SkipResult& result : found) {
        // The swapped streams are swapped from the dump's start: a block is one of their
        // segments only when it starts and ends on a word of the swap.
        const std::uint64_t unit = result.operation == SkipOperation::Byteswap   ? 2
                                   : result.operation == SkipOperation::Wordswap ? 4
                                                                                 : 1;
        const bool aligned = result.begin % unit == 0 && (result.end - result.begin) % unit == 0;
        // Keeps a block already listed from being reported twice. The condition below also drops
        // an unchanged block that spans the whole file, because that is the as-is view.
        const bool known =
            std::any_of(s.headers.begin(), s.headers.end(), [&](const HeaderBlock& b) {
                return b.begin == result.begin && b.end == result.end &&
                       b.operation == result.operation;
            });
        if (aligned && !known && result.end <= size &&
            (result.begin > 0 || result.end < size || result.operation != SkipOperation::None)) {
            s.headers.push_back({result.begin, result.end, result.operation, result.detector});
            // Both ends must become bounds before the streams are made, or finish could not ask
            // for this block's CRC.
            cuts.push_back(result.begin);
            cuts.push_back(result.end);
        }
    }
    const std::vector<std::uint64_t> bounds = boundsOf(cuts, size);
    s.streams.assign(kStreams, SegmentedCrc(bounds));
    for (const LaneLayout& layout : kLaneLayouts) {
        const std::uint64_t group = std::uint64_t{layout.ways} * layout.width;
        // A layout is used only if the dump is made of whole groups, so its lanes are equally long
        // and end on a full word.
        if (size < group || size % group != 0) {
            continue;
        }
        const std::uint64_t laneSize = size / layout.ways;
        std::vector<std::uint64_t> laneCuts;
        for (const std::uint8_t banks : kLaneBanks) {
            if (bankable(laneSize, layout.width, banks)) {
                // Only the inner cuts are added, since boundsOf supplies 0 and the lane's end. A
                // lane of 8 bytes in 4 banks is cut at 2, 4 and 6; cuts shared by several bank
                // counts are merged.
                for (std::uint64_t k = 1; k < banks; ++k) {
                    laneCuts.push_back(k * laneSize / banks);
                }
            }
        }
        s.lanes.push_back({layout, std::vector<SegmentedCrc>(
                                       layout.ways, SegmentedCrc(boundsOf(laneCuts, laneSize)))});
    }
}

ViewHasher::~ViewHasher() = default;

void ViewHasher::State::updatePart(std::size_t part, std::span<const std::uint8_t> chunk) {
    const std::size_t n = chunk.size();
    const std::uint8_t* p = chunk.data();
    // Passes n explicitly because the buffer may be longer than this chunk.
    const auto feed = [&](Stream stream, const std::vector<std::uint8_t>& bytes) {
        streams[stream].update(std::span<const std::uint8_t>(bytes.data(), n));
    };
    const auto feedLanes = [&](bool swappedLayouts, const std::uint8_t* from,
                               std::vector<std::uint8_t>& buffer) {
        grow(buffer, n);
        // Each lane set is served by one part alone: swapped layouts by part 1, from the swapped
        // bytes, and the others by the last part, from the dump itself.
        for (Lanes& set : lanes) {
            if (set.layout.swapped != swappedLayouts) {
                continue;
            }
            // The lanes lie one after another in the buffer, n / ways bytes each, and are hashed
            // before the next layout overwrites them.
            const std::size_t each = n / set.layout.ways;
            std::array<std::uint8_t*, 4> chips{};
            for (std::size_t k = 0; k < set.layout.ways; ++k) {
                chips[k] = buffer.data() + k * each;
            }
            dealLanes(set.layout, from, n, chips.data());
            for (std::size_t k = 0; k < set.layout.ways; ++k) {
                set.lanes[k].update(std::span<const std::uint8_t>(chips[k], each));
            }
        }
    };
    switch (part) {
    case 0: {
        if (!first) {
            first = p[0];
        }
        // Comparing the chunk with itself one byte further on shows whether all its bytes equal
        // the first, and the first is checked against that of the dump. The caller filters out
        // empty chunks, for which n - 1 would wrap.
        blank = blank && p[0] == *first && std::memcmp(p, p + 1, n - 1) == 0;
        streams[AsIs].update(chunk);
        // Sized for the whole chunk although it may be split between the halves, as each byte
        // takes two places.
        if (spread.size() < 2 * n) {
            spread.assign(2 * n, 0); // odd places stay zero for good
        }
        const std::uint64_t end = pos + n;
        // A chunk can straddle the middle. For a dump of 10 bytes in one chunk, half is 5: bytes 0
        // to 4 go to the first spread and 5 to 9 to the second. The last byte of an odd dump goes
        // to neither.
        if (pos < half) {
            const auto inA = static_cast<std::size_t>(std::min(end, half) - pos);
            addSpread(spreadA, p, inA);
        }
        if (end > half && pos < 2 * half) {
            const std::uint64_t from = std::max(pos, half);
            const std::uint64_t to = std::min(end, 2 * half);
            addSpread(spreadB, p + (from - pos), static_cast<std::size_t>(to - from));
        }
        break;
    }
    case 1:
        grow(swapped, n);
        grow(transformed, n);
        swap16Into(p, swapped.data(), n);
        feed(Swap16, swapped);
        // One buffer serves both 32-bit steps, so the first result must be hashed before the
        // second is written. The swapped bytes have their own buffer because the lanes below still
        // need them.
        rev32Into(p, transformed.data(), n);
        feed(Rev32, transformed);
        wswap32Into(p, transformed.data(), n);
        feed(Wswap32, transformed);
        feedLanes(true, swapped.data(), swappedLanes);
        break;
    case 2:
        grow(reversedOnce, n);
        grow(reversed, n);
        bitrevInto(p, reversedOnce.data(), n);
        feed(Bitrev, reversedOnce);
        // Works from the bit-reversed bytes, not the dump, so reversedOnce must stay intact until
        // both combined streams are done.
        swap16Into(reversedOnce.data(), reversed.data(), n);
        feed(BitrevSwap16, reversed);
        rev32Into(reversedOnce.data(), reversed.data(), n);
        feed(BitrevRev32, reversed);
        break;
    default:
        feedLanes(false, p, lane);
        break;
    }
}

void ViewHasher::check(std::span<const std::uint8_t> chunk) const {
    const State& s = *state_;
    // Comparing with what remains avoids a sum that could overflow.
    if (chunk.size() > s.size - s.pos) {
        throw std::logic_error("more bytes than the dump's size");
    }
    // The swaps and lane deals carry nothing over between chunks. After a chunk of 3 bytes, for
    // instance, the third would be hashed unswapped and its partner paired with the wrong byte.
    // Only the chunk that completes the dump may have such a remainder.
    if (chunk.size() % kChunkUnit != 0 && s.pos + chunk.size() != s.size) {
        throw std::logic_error("a chunk before the last is not a multiple of the chunk unit");
    }
}

void ViewHasher::updatePart(std::size_t part, std::span<const std::uint8_t> chunk) {
    if (!chunk.empty()) {
        state_->updatePart(part, chunk);
    }
}

// To be called once per chunk, after all its parts are done: part 0 uses the position to tell the
// halves apart.
void ViewHasher::advance(std::size_t bytes) {
    state_->pos += bytes;
}

// Runs the parts one after another. The check comes first, so a chunk it refuses leaves the state
// untouched.
void ViewHasher::update(std::span<const std::uint8_t> chunk) {
    check(chunk);
    for (std::size_t part = 0; part < kParts; ++part) {
        updatePart(part, chunk);
    }
    advance(chunk.size());
}

// Gives nothing for a transform that cannot be derived from the kept streams; finish then leaves
// that view out.
std::optional<std::uint32_t> ViewHasher::State::transformCrc(Transform transform,
                                                             std::uint32_t zeros) const {
    const std::uint64_t pairs = 2 * half;
    // The odd last byte that deint2 and halfswap leave where it is.
    const auto withTail = [&](std::uint32_t crc, Stream stream) {
        return pairs == size ? crc : crc32Combine(crc, part(stream, pairs, size), size - pairs);
    };
    const auto single = [&](Step step) -> std::optional<std::uint32_t> {
        switch (step) {
        case Step::Swap16:
            return whole(Swap16);
        case Step::Rev32:
            return whole(Rev32);
        case Step::Wswap32:
            return whole(Wswap32);
        case Step::Bitrev:
            return whole(Bitrev);
        case Step::Xorff:
            // Inverting all bits is a XOR with a constant, so its CRC follows from the as-is CRC
            // and the length, with no stream of its own.
            return crc32Xor(whole(AsIs), 0xFF, size);
        case Step::Deint2:
            // For halves a0 a1 and b0 b1 the spreads are a0 0 a1 0 and b0 0 b1 0. Moving the
            // second one byte later and XORing gives a0 b0 a1 b1. The CRC of an XOR of two equally
            // long streams is the XOR of their CRCs and that of as many zeros, hence the last
            // term.
            return withTail(spreadA ^ crc32ShiftLater(spreadB, pairs) ^ zeros, AsIs);
        case Step::Halfswap:
            // The second half's CRC comes first in the join, and the length passed is that of the
            // part now at the end.
            return withTail(crc32Combine(part(AsIs, half, pairs), part(AsIs, 0, half), half), AsIs);
        case Step::Id:
            break;
        }
        return std::nullopt;
    };
    if (!transform.isPair()) {
        return single(transform.first);
    }
    const Step first = transform.first;
    const Step second = transform.second;
    if (second == Step::Swap16) {
        switch (first) {
        case Step::Deint2: // b0 a0 b1 a1 ...: the halves' spreads the other way round
            return withTail(spreadB ^ crc32ShiftLater(spreadA, pairs) ^ zeros, AsIs);
        case Step::Bitrev:
            return whole(BitrevSwap16);
        case Step::Xorff:
            // Inverting bits and moving bytes can be done in either order with the same result, so
            // the swapped stream's CRC is enough.
            return crc32Xor(whole(Swap16), 0xFF, size);
        case Step::Halfswap:
            // With 6 bytes, for example, half is 3 and the exchanged halves read 3 4 5 0 1 2. The
            // word 5 0 spans the join, and no kept stream has that pair.
            if (half % 2 != 0) {
                return std::nullopt; // the words of the swapped halves do not start evenly
            }
            return withTail(crc32Combine(part(Swap16, half, pairs), part(Swap16, 0, half), half),
                            Swap16);
        default:
            return std::nullopt;
        }
    }
    if (second == Step::Rev32) {
        if (first == Step::Bitrev) {
            return whole(BitrevRev32);
        }
        if (first == Step::Xorff) {
            return crc32Xor(whole(Rev32), 0xFF, size);
        }
    }
    return std::nullopt;
}

std::vector<ViewCrc> ViewHasher::finish() const {
    const State& s = *state_;
    // The kept prefixes are complete only at the end of the dump; before that, some would still be
    // 0.
    if (s.pos != s.size) {
        throw std::logic_error("the view hasher was given fewer bytes than the dump's size");
    }
    std::vector<ViewCrc> views;
    const auto add = [&](View view, std::uint32_t crc) {
        // Taken before the view is moved from, since the size depends on its fields.
        const std::uint64_t size = viewSize(view, s.size);
        views.push_back({std::move(view), size, crc});
    };
    add(View{}, s.whole(AsIs));
    // An empty dump has only the as-is view; the views below assume at least one byte.
    if (s.size == 0) {
        return views;
    }
    for (const HeaderBlock& block : s.headers) {
        View view;
        view.kind = ViewKind::Range;
        view.begin = block.begin;
        view.end = block.end;
        view.operation = block.operation;
        view.label = block.label;
        // Wordswap reverses all four bytes of a group and therefore takes the Rev32 stream, not
        // Wswap32, which only exchanges the 16-bit halves.
        const Stream stream = block.operation == SkipOperation::Byteswap   ? Swap16
                              : block.operation == SkipOperation::Wordswap ? Rev32
                              : block.operation == SkipOperation::Bitswap  ? Bitrev
                                                                           : AsIs;
        add(view, s.part(stream, block.begin, block.end));
    }
    // The spreads are 2 * half bytes long, so the zeros must be too, not the dump's full size.
    // Computed once for all transforms.
    const std::uint32_t zeros = crc32Run(0, 2 * s.half);
    for (const Transform& transform : guess::candidates()) {
        // The identity was already added as the first view.
        if (transform == Transform{}) {
            continue;
        }
        if (const std::optional<std::uint32_t> crc = s.transformCrc(transform, zeros)) {
            View view;
            view.kind = ViewKind::Transform;
            view.transform = transform;
            add(view, *crc);
        }
    }
    if (s.size % 2 == 0) {
        for (const std::uint64_t begin : {std::uint64_t{0}, s.half}) {
            View view;
            view.kind = ViewKind::Half;
            view.begin = begin;
            view.end = begin + s.half;
            add(view, s.part(AsIs, begin, begin + s.half));
        }
    }
    const std::uint32_t whole = s.whole(AsIs);
    // A dump of 5 bytes is padded to 8 by joining the CRC of 3 fill bytes. A size that is already
    // a power of two gets no pad views.
    if (!std::has_single_bit(s.size)) {
        const std::uint64_t padded = std::bit_ceil(s.size);
        for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
            View view;
            view.kind = ViewKind::Pad;
            view.size = padded;
            view.fill = fill;
            add(view, crc32Combine(whole, crc32Run(fill, padded - s.size), padded - s.size));
        }
    }
    View mirror;
    mirror.kind = ViewKind::Mirror;
    // The dump followed by itself, so the same CRC stands on both sides of the join.
    add(mirror, crc32Combine(whole, whole, s.size));
    for (const Lanes& lanes : s.lanes) {
        const std::uint64_t laneSize = lanes.lanes.front().length();
        for (const std::uint8_t banks : kLaneBanks) {
            // Must be the same test as in the constructor, as only bank counts that passed there
            // had their cuts recorded.
            if (!bankable(laneSize, lanes.layout.width, banks)) {
                continue;
            }
            const std::uint64_t bankSize = laneSize / banks;
            for (std::uint8_t bank = 0; bank < banks; ++bank) {
                for (std::uint8_t lane = 0; lane < lanes.layout.ways; ++lane) {
                    View view;
                    view.kind = ViewKind::Lane;
                    view.ways = lanes.layout.ways;
                    view.width = lanes.layout.width;
                    view.swapped = lanes.layout.swapped;
                    view.lane = lane;
                    view.banks = banks;
                    view.bank = bank;
                    // Each bank's edges are bounds of the lane's CRC. With one bank this is the
                    // whole lane.
                    add(view, lanes.lanes[lane].crcOf(bank * bankSize, (bank + 1) * bankSize));
                }
            }
        }
    }
    return views;
}

// Covers only the bytes seen so far, and gives nothing when there were none, because blank starts
// out true.
std::optional<std::uint8_t> ViewHasher::blankByte() const {
    if (state_->blank && state_->first) {
        return state_->first;
    }
    return std::nullopt;
}

std::span<const LaneLayout> laneLayouts() {
    return kLaneLayouts;
}

} // namespace morvane::ops::identify
