#include "ops/lines/bit_shuffle.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane::ops {
namespace {

// A tile is 16 rows of 16 bytes on either side: result bits 0..3 pick the byte of a result row
// and the row of the buffer, buffer bits 0..3 the other way round.
constexpr unsigned kRowLines = 4;
constexpr std::size_t kRow = std::size_t{1} << kRowLines;
// Pieces smaller than this go byte by byte.
constexpr unsigned kMinTileLines = 2 * kRowLines;
// Bits of a 64-byte cache line above a row: the tiles that share lines go one after another.
constexpr unsigned kLineLines = 6;

#if defined(__SSE2__)
// Transposes 16 rows of 16 bytes. Each stage pairs rows whose index differs in bit s and
// interleaves units of 2^s bytes; afterwards r[b] holds what was byte c of every row, c being
// b with its 4 bits reversed.
inline void transposeRows(__m128i r[kRow]) {
    __m128i t[kRow];
    const auto stage = [](const __m128i* from, __m128i* to, unsigned s) {
        const unsigned step = 1u << s;
        for (unsigned i = 0; i < kRow; ++i) {
            if ((i & step) != 0) {
                continue;
            }
            const __m128i x = from[i];
            const __m128i y = from[i | step];
            switch (s) {
            case 0:
                to[i] = _mm_unpacklo_epi8(x, y);
                to[i | step] = _mm_unpackhi_epi8(x, y);
                break;
            case 1:
                to[i] = _mm_unpacklo_epi16(x, y);
                to[i | step] = _mm_unpackhi_epi16(x, y);
                break;
            case 2:
                to[i] = _mm_unpacklo_epi32(x, y);
                to[i | step] = _mm_unpackhi_epi32(x, y);
                break;
            default:
                to[i] = _mm_unpacklo_epi64(x, y);
                to[i | step] = _mm_unpackhi_epi64(x, y);
                break;
            }
        }
    };
    stage(r, t, 0);
    stage(t, r, 1);
    stage(r, t, 2);
    stage(t, r, 3);
}
#endif

unsigned reversed4(unsigned b) {
    return ((b & 1U) << 3) | ((b & 2U) << 1) | ((b & 4U) >> 1) | ((b & 8U) >> 3);
}

} // namespace

BitShuffle::BitShuffle(std::vector<unsigned> sourceOf) : sourceOf_(std::move(sourceOf)) {
    for (unsigned part = 0; part < kParts; ++part) {
        for (std::uint64_t b = 0; b <= kPartMask; ++b) {
            std::uint64_t value = 0;
            for (unsigned bit = 0; bit < kPartBits; ++bit) {
                const unsigned j = part * kPartBits + bit;
                if (j < sourceOf_.size() && ((b >> bit) & 1U) != 0) {
                    value |= std::uint64_t{1} << sourceOf_[j];
                }
            }
            parts_[part][b] = static_cast<std::uint32_t>(value);
        }
    }
}

std::uint64_t BitShuffle::source(std::uint64_t y) const {
    return parts_[0][y & kPartMask] | parts_[1][(y >> kPartBits) & kPartMask] |
           parts_[2][(y >> 2 * kPartBits) & kPartMask] |
           parts_[3][(y >> 3 * kPartBits) & kPartMask];
}

bool BitShuffle::tiles(unsigned pieceLines) const {
    if (pieceLines < kMinTileLines || pieceLines > lines()) {
        return false;
    }
    for (unsigned j = 0; j < lines(); ++j) {
        const bool inRow = j < kRowLines;
        const bool readsRow = sourceOf_[j] < kRowLines;
        // Result row bytes read other buffer rows, and the bytes of a buffer row stay in the
        // piece.
        if ((inRow && readsRow) || (readsRow && j >= pieceLines)) {
            return false;
        }
    }
    return true;
}

void BitShuffle::apply(const std::uint8_t* in, std::uint64_t piece, std::span<std::uint8_t> out,
                       unsigned part, unsigned parts) const {
    const auto pieceLines = static_cast<unsigned>(std::countr_zero(out.size()));
    if (tiles(pieceLines)) {
        applyTiles(in, piece, pieceLines, out.data(), part, parts);
        return;
    }
    const std::uint64_t share = out.size() / parts;
    const std::uint64_t from = piece + share * part;
    const std::uint64_t to = part + 1 == parts ? piece + out.size() : from + share;
    applyBytes(in, from, to, out.data() + (from - piece));
}

void BitShuffle::applyBytes(const std::uint8_t* in, std::uint64_t from, std::uint64_t to,
                            std::uint8_t* out) const {
    std::uint64_t y = from;
    for (; y < to && (y & kPartMask) != 0; ++y) {
        out[y - from] = in[source(y)];
    }
    // Within 256 offsets only the lowest part of the table changes.
    const auto& low = parts_[0];
    for (; y + kPartMask < to; y += kPartMask + 1) {
        const std::uint8_t* const high = in + source(y);
        std::uint8_t* const o = out + (y - from);
        for (std::size_t i = 0; i <= kPartMask; ++i) {
            o[i] = high[low[i]];
        }
    }
    for (; y < to; ++y) {
        out[y - from] = in[source(y)];
    }
}

namespace {

// Spreads the bits of a tile's number over the result lines that choose it, a byte at a time.
struct Spread {
    static constexpr unsigned kBits = 8;
    static constexpr std::uint64_t kMask = (1u << kBits) - 1;
    std::array<std::array<std::uint32_t, 1u << kBits>, 4> bytes{};

    explicit Spread(const std::vector<unsigned>& lines) {
        for (unsigned byte = 0; byte < bytes.size(); ++byte) {
            for (std::uint64_t b = 0; b <= kMask; ++b) {
                std::uint64_t y = 0;
                for (unsigned bit = 0; bit < kBits; ++bit) {
                    const unsigned k = byte * kBits + bit;
                    if (k < lines.size() && ((b >> bit) & 1U) != 0) {
                        y |= std::uint64_t{1} << lines[k];
                    }
                }
                bytes[byte][b] = static_cast<std::uint32_t>(y);
            }
        }
    }
    std::uint64_t operator()(std::uint64_t k) const {
        return bytes[0][k & kMask] | bytes[1][(k >> kBits) & kMask] |
               bytes[2][(k >> 2 * kBits) & kMask] | bytes[3][(k >> 3 * kBits) & kMask];
    }
};

// The 16x16 tiles of a piece of 2^pieceLines result bytes.
struct TilePlan {
    // rowOf[c]: where in the buffer the row for result byte c of a row starts; columnOf[t]:
    // where the result row that takes byte t of every buffer row starts (both from a tile's
    // first byte).
    std::array<std::uint64_t, kRow> rowOf{};
    std::array<std::uint64_t, kRow> columnOf{};
    std::vector<unsigned> free; // the result lines that choose a tile
    std::optional<Spread> spread;

    TilePlan(const BitShuffle& shuffle, const std::vector<unsigned>& sourceOf,
             unsigned pieceLines) {
        std::uint64_t tileBits = kRow - 1;
        for (unsigned c = 0; c < kRow; ++c) {
            rowOf[c] = shuffle.source(c);
        }
        for (unsigned j = 0; j < pieceLines; ++j) {
            if (sourceOf[j] < kRowLines) {
                tileBits |= std::uint64_t{1} << j;
                for (unsigned t = 0; t < kRow; ++t) {
                    if (((t >> sourceOf[j]) & 1U) != 0) {
                        columnOf[t] |= std::uint64_t{1} << j;
                    }
                }
            }
        }
        // Those that share cache lines with the tile before first, on either side.
        for (const bool near : {true, false}) {
            for (unsigned j = 0; j < pieceLines; ++j) {
                if (((tileBits >> j) & 1U) == 0 &&
                    (j < kLineLines || sourceOf[j] < kLineLines) == near) {
                    free.push_back(j);
                }
            }
        }
        spread.emplace(free);
    }
    std::uint64_t count() const { return std::uint64_t{1} << free.size(); }

    // Tiles [first, last) of result bytes `out` out of `in`, whose bytes are `fixed` on.
    void run(const BitShuffle& shuffle, const std::uint8_t* in, std::uint64_t fixed,
             std::uint8_t* out, std::uint64_t first, std::uint64_t last) const {
        for (std::uint64_t k = first; k < last; ++k) {
            const std::uint64_t y = (*spread)(k);
            const std::uint8_t* const from = in + (shuffle.source(y) | fixed);
            std::uint8_t* const to = out + y;
#if defined(__SSE2__)
            __m128i r[kRow];
            for (unsigned c = 0; c < kRow; ++c) {
                r[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + rowOf[c]));
            }
            transposeRows(r);
            for (unsigned b = 0; b < kRow; ++b) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + columnOf[reversed4(b)]), r[b]);
            }
#else
            for (unsigned t = 0; t < kRow; ++t) {
                for (unsigned c = 0; c < kRow; ++c) {
                    to[columnOf[t] + c] = from[rowOf[c] + t];
                }
            }
#endif
        }
    }
};

} // namespace

void BitShuffle::applyTiles(const std::uint8_t* in, std::uint64_t piece, unsigned pieceLines,
                            std::uint8_t* out, unsigned part, unsigned parts) const {
    const std::uint64_t fixed = source(piece);
    // Lines of a block: the result's 64-byte lines A0..A5 and those reading the source's; the
    // lines far apart on either side (a power of two apart, so that they share cache sets) are
    // copied once each into a small block of lines side by side, shuffled there in tiles, and
    // copied out once each.
    std::vector<unsigned> blockOut;
    std::vector<unsigned> blockIn;
    for (unsigned j = 0; j < pieceLines; ++j) {
        if (j >= kLineLines && sourceOf_[j] < kLineLines) {
            blockOut.push_back(j);
        }
        if (j < kLineLines && sourceOf_[j] >= kLineLines) {
            blockIn.push_back(sourceOf_[j]);
        }
    }
    std::sort(blockIn.begin(), blockIn.end());
    bool staged = pieceLines >= kLineLines && blockOut.size() == blockIn.size();
    for (unsigned j = 0; j < lines(); ++j) {
        staged = staged && !(j >= pieceLines && sourceOf_[j] < kLineLines);
    }
    if (!staged || blockOut.empty()) {
        const TilePlan plan(*this, sourceOf_, pieceLines);
        const std::uint64_t count = plan.count();
        const std::uint64_t first = count / parts * part;
        plan.run(*this, in, fixed, out, first, part + 1 == parts ? count : first + count / parts);
        return;
    }
    // The block's own lines: A0..A5 as they are, then the lines far apart in order.
    const auto m = static_cast<unsigned>(blockOut.size());
    const unsigned blockLines = kLineLines + m;
    std::vector<unsigned> local(blockLines);
    for (unsigned j = 0; j < blockLines; ++j) {
        const unsigned result = j < kLineLines ? j : blockOut[j - kLineLines];
        const unsigned from = sourceOf_[result];
        local[j] = from < kLineLines
                       ? from
                       : kLineLines +
                             static_cast<unsigned>(std::find(blockIn.begin(), blockIn.end(), from) -
                                                   blockIn.begin());
    }
    const BitShuffle inBlock(local);
    const TilePlan tiles(inBlock, local, blockLines);
    const std::size_t lineCount = std::size_t{1} << m;
    std::vector<std::uint64_t> lineIn(lineCount);
    std::vector<std::uint64_t> lineOut(lineCount);
    for (std::size_t i = 0; i < lineCount; ++i) {
        for (unsigned b = 0; b < m; ++b) {
            if (((i >> b) & 1U) != 0) {
                lineIn[i] |= std::uint64_t{1} << blockIn[b];
                lineOut[i] |= std::uint64_t{1} << blockOut[b];
            }
        }
    }
    std::vector<unsigned> free;
    for (unsigned j = kLineLines; j < pieceLines; ++j) {
        if (sourceOf_[j] >= kLineLines) {
            free.push_back(j);
        }
    }
    const Spread spread(free);
    constexpr std::size_t kLine = std::size_t{1} << kLineLines;
    std::vector<std::uint8_t> staging(2 * (lineCount << kLineLines) + kLine);
    // Staged lines aligned as cache lines.
    std::uint8_t* const from =
        staging.data() + (kLine - reinterpret_cast<std::uintptr_t>(staging.data()) % kLine) % kLine;
    std::uint8_t* const to = from + (lineCount << kLineLines);
    [[maybe_unused]] const bool streamed = reinterpret_cast<std::uintptr_t>(out) % kLine == 0;
    const std::uint64_t count = std::uint64_t{1} << free.size();
    const std::uint64_t first = count / parts * part;
    const std::uint64_t last = part + 1 == parts ? count : first + count / parts;
    for (std::uint64_t k = first; k < last; ++k) {
        const std::uint64_t y = spread(k);
        const std::uint8_t* const source = in + (this->source(y) | fixed);
#if defined(__SSE2__)
        // The next block's lines lie far apart too: asked for now, they arrive while this one
        // is shuffled.
        if (k + 1 < last) {
            const std::uint8_t* const next = in + (this->source(spread(k + 1)) | fixed);
            for (std::size_t i = 0; i < lineCount; ++i) {
                _mm_prefetch(reinterpret_cast<const char*>(next + lineIn[i]), _MM_HINT_T0);
            }
        }
#endif
        for (std::size_t i = 0; i < lineCount; ++i) {
            std::memcpy(from + (i << kLineLines), source + lineIn[i], kLine);
        }
        tiles.run(inBlock, from, 0, to, 0, tiles.count());
        std::uint8_t* const target = out + y;
#if defined(__SSE2__)
        if (streamed) {
            // Whole lines that are not read again soon: written past the cache, with no read
            // of what they held.
            for (std::size_t i = 0; i < lineCount; ++i) {
                auto* const line = reinterpret_cast<__m128i*>(target + lineOut[i]);
                const auto* const made = reinterpret_cast<const __m128i*>(to + (i << kLineLines));
                for (unsigned q = 0; q < kLine / sizeof(__m128i); ++q) {
                    _mm_stream_si128(line + q, _mm_load_si128(made + q));
                }
            }
            continue;
        }
#endif
        for (std::size_t i = 0; i < lineCount; ++i) {
            std::memcpy(target + lineOut[i], to + (i << kLineLines), kLine);
        }
    }
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

} // namespace morvane::ops
