#include "ops/lines/address_gather.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace morvane::ops {
namespace {

// A tile spans 2^kTileLines bytes of the result and of the buffer: a cache line of each.
constexpr unsigned kTileLines = 6;

// The source line result line j reads.
unsigned sourceLine(const AddressLines& address, unsigned j) {
    return static_cast<unsigned>(std::countr_zero(address.source(std::uint64_t{1} << j)));
}

// How many of result lines A0..A(p−1) read source lines at w or above.
unsigned linesAbove(const AddressLines& address, unsigned p, unsigned w) {
    unsigned count = 0;
    for (unsigned j = 0; j < p; ++j) {
        count += sourceLine(address, j) >= w ? 1 : 0;
    }
    return count;
}

} // namespace

std::optional<AddressGather> AddressGather::plan(const AddressLines& address, unsigned pieceLines) {
    if (pieceLines >= address.lines() || address.fixedLines() >= pieceLines) {
        return std::nullopt; // whole blocks, or whole runs, are read as they are
    }
    // The widest windows that read at most 2^kSpareLines times the piece.
    const unsigned lowest = std::max(std::min(kMinWindowLines, pieceLines), address.fixedLines());
    for (unsigned w = pieceLines; w >= lowest && w > 0; --w) {
        if (w + linesAbove(address, pieceLines, w) <= pieceLines + kSpareLines) {
            return AddressGather(address, pieceLines, w);
        }
    }
    if (address.lines() <= pieceLines + kWholeBlockSpareLines) {
        return AddressGather(address, pieceLines, address.lines());
    }
    return std::nullopt;
}

AddressGather::AddressGather(const AddressLines& address, unsigned pieceLines, unsigned windowLines)
    : address_(&address), pieceLines_(pieceLines), windowLines_(windowLines) {
    // Result line j < p goes to buffer line P(j) below the window, else to the window's
    // number, the source lines above the window taken in order.
    std::vector<unsigned> to(pieceLines);
    for (unsigned j = 0; j < pieceLines; ++j) {
        const unsigned line = sourceLine(address, j);
        if (line >= windowLines) {
            high_.push_back(line);
        }
    }
    std::sort(high_.begin(), high_.end());
    for (unsigned j = 0; j < pieceLines; ++j) {
        const unsigned line = sourceLine(address, j);
        to[j] =
            line < windowLines
                ? line
                : windowLines + static_cast<unsigned>(std::find(high_.begin(), high_.end(), line) -
                                                      high_.begin());
    }
    for (unsigned part = 0; part < kParts; ++part) {
        for (std::uint64_t b = 0; b <= kPartMask; ++b) {
            std::uint64_t value = 0;
            for (unsigned bit = 0; bit < kPartBits; ++bit) {
                const unsigned j = part * kPartBits + bit;
                if (j < pieceLines && ((b >> bit) & 1U) != 0) {
                    value |= std::uint64_t{1} << to[j];
                }
            }
            parts_[part][b] = static_cast<std::uint32_t>(value);
        }
    }
    if (address.runBytes() == 1) {
        std::uint64_t tile = 0;
        for (unsigned j = 0; j < pieceLines; ++j) {
            if (j < kTileLines || to[j] < kTileLines) {
                tile |= std::uint64_t{1} << j;
            }
        }
        tileRest_ = (std::uint64_t{1} << pieceLines) - 1 - tile;
        // Every subset of the tile's lines, in increasing order.
        std::uint64_t x = 0;
        do {
            tileOut_.push_back(static_cast<std::uint32_t>(x));
            tileIn_.push_back(static_cast<std::uint32_t>(inBuffer(x)));
            x = (x - tile) & tile;
        } while (x != 0);
    }
}

void AddressGather::applyTiles(const std::uint8_t* in, std::uint64_t fixed, std::uint8_t* out,
                               std::uint64_t free, std::uint64_t rest) const {
    const std::size_t n = tileOut_.size();
    std::uint64_t chosen = 0;
    do {
        const std::uint64_t x = chosen | rest;
        std::uint8_t* const o = out + x;
        const std::uint8_t* const i = in + (inBuffer(x) | fixed);
        for (std::size_t k = 0; k < n; ++k) {
            o[tileOut_[k]] = i[tileIn_[k]];
        }
        chosen = (chosen - free) & free;
    } while (chosen != 0);
}

void AddressGather::applyHalf(std::uint64_t piece, std::span<const std::uint8_t> buffer,
                              unsigned half, std::span<std::uint8_t> out) const {
    const std::uint64_t top = std::bit_floor(tileRest_);
    applyTiles(buffer.data(), fixedBits(piece), out.data(), tileRest_ - top, half == 0 ? 0 : top);
}

std::uint64_t AddressGather::fixedBits(std::uint64_t piece) const {
    return address_->source(piece & (address_->blockBytes() - 1)) & (windowBytes() - 1);
}

std::uint64_t AddressGather::windowSource(std::uint64_t piece, std::size_t k) const {
    const std::uint64_t blockMask = address_->blockBytes() - 1;
    std::uint64_t source = address_->source(piece & blockMask);
    for (std::size_t t = 0; t < high_.size(); ++t) {
        if (((k >> t) & 1U) != 0) {
            source |= std::uint64_t{1} << high_[t];
        }
    }
    return (piece & ~blockMask) + (source & ~(windowBytes() - 1));
}

void AddressGather::apply(std::uint64_t piece, std::span<const std::uint8_t> buffer,
                          std::uint64_t from, std::span<std::uint8_t> out) const {
    // The piece's own bits that land below the window.
    const std::uint64_t fixed = fixedBits(piece);
    const std::uint8_t* const in = buffer.data();
    std::uint8_t* const to = out.data();
    const std::uint64_t run = address_->runBytes();
    const std::uint64_t end = from + out.size();
    std::uint64_t x = from;
    // A first part-run, when `from` falls inside a run.
    if (const std::uint64_t into = x & (run - 1); into != 0) {
        const std::uint64_t n = std::min(end - x, run - into);
        std::memcpy(to, in + (inBuffer(x - into) | fixed) + into, n);
        x += n;
    }
    if (run == 1 && from == 0 && out.size() == pieceBytes()) {
        applyTiles(in, fixed, to, tileRest_, 0);
        return;
    }
    // Within 256 offsets only the lowest part of the table changes.
    const auto& low = parts_[0];
    if (run == 1) {
        for (; x < end && (x & kPartMask) != 0; ++x) {
            to[x - from] = in[inBuffer(x) | fixed];
        }
        for (; x + kPartMask < end; x += kPartMask + 1) {
            const std::uint8_t* const high = in + (inBuffer(x) | fixed);
            std::uint8_t* const o = to + (x - from);
            for (std::size_t i = 0; i <= kPartMask; ++i) {
                o[i] = high[low[i]];
            }
        }
        for (; x < end; ++x) {
            to[x - from] = in[inBuffer(x) | fixed];
        }
        return;
    }
    if (run == 2) {
        for (; x + 2 <= end && (x & kPartMask) != 0; x += 2) {
            std::memcpy(to + (x - from), in + (inBuffer(x) | fixed), 2);
        }
        for (; x + kPartMask < end; x += kPartMask + 1) {
            const std::uint8_t* const high = in + (inBuffer(x) | fixed);
            std::uint8_t* const o = to + (x - from);
            for (std::size_t i = 0; i <= kPartMask; i += 2) {
                std::memcpy(o + i, high + low[i], 2);
            }
        }
        for (; x + 2 <= end; x += 2) {
            std::memcpy(to + (x - from), in + (inBuffer(x) | fixed), 2);
        }
    } else {
        for (; x + run <= end; x += run) {
            std::memcpy(to + (x - from), in + (inBuffer(x) | fixed), run);
        }
    }
    if (x < end) {
        std::memcpy(to + (x - from), in + (inBuffer(x) | fixed), end - x);
    }
}

} // namespace morvane::ops
