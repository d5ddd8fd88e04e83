// Page "Reverse": turn the block back to front by bytes, by words or by 32-bit groups counted
// from the block start.
//
// Done in place in one pass, without a scratch buffer: two cursors walk in from both
// ends of the block, exchanging 8-byte chunks whose units they reverse on the way, and the
// fewer than 16 bytes left in the middle are reversed unit by unit. Progress follows the
// classic two-pass reversal (copy out, copy back), whose bar crosses the block twice: the
// first pass's positions in proportion to the words done, then the last of the second pass.

#include "ops/words/ops.h"
#include "ops/words/word_loop.h"

#include <bit>

namespace morvane::ops {
namespace {

// The 8 bytes of `x`, as laid in memory, with the order of their units of `unit` bytes
// reversed and the bytes within each unit kept (the same on any host byte order).
template <std::size_t unit> std::uint64_t reverseUnits(std::uint64_t x) {
    if constexpr (unit == 1) {
        return __builtin_bswap64(x);
    } else if constexpr (unit == 2) {
        x = std::rotl(x, 32);
        constexpr std::uint64_t kLowHalves = 0x0000FFFF0000FFFFull;
        return (x >> 16 & kLowHalves) | (x & kLowHalves) << 16;
    } else {
        static_assert(unit == 4);
        return std::rotl(x, 32);
    }
}

template <std::size_t unit> void exchangeUnit(std::uint8_t* a, std::uint8_t* b) {
    std::uint8_t held[unit];
    std::memcpy(held, a, unit);
    std::memcpy(a, b, unit);
    std::memcpy(b, held, unit);
}

template <std::size_t unit>
void reverseBlock(std::span<std::uint8_t> image, Block block, ProgressSink& progress) {
    // Words covered by whole units; a trailing single word of a 32-bit mode stays as it is.
    const std::size_t covered = unit == 4 ? block.size() & ~std::size_t{1} : block.size();
    if (covered == 0) {
        return;
    }
    std::uint8_t* const start = detail::wordAt(image, block.first);
    std::uint8_t* const stop = start + 2 * covered;
    std::uint8_t* front = start;
    std::uint8_t* back = stop;

    // Each chunk does kProgressInterval words, 16 bytes (8 words) per exchange, in runs that
    // begin with prefetches ahead of both cursors.
    constexpr std::size_t kExchangesPerChunk = kProgressInterval / 8;
    constexpr std::size_t kExchangesPerRun = detail::kRunBytes / 16;
    for (;;) {
        std::size_t exchanges =
            std::min(static_cast<std::size_t>(back - front) / 16, kExchangesPerChunk);
        while (exchanges > 0) {
            const std::size_t run = std::min(exchanges, kExchangesPerRun);
            const auto left = static_cast<std::size_t>(back - front);
            const std::size_t near = std::min(left, detail::kPrefetchAhead);
            const std::size_t far = std::min(left, detail::kPrefetchAhead + 8 * run);
            detail::prefetchForWrite(front, near, far);
            detail::prefetchForWrite(front, left - far, left - near);
            for (std::size_t k = 0; k < run; ++k) {
                back -= 8;
                const auto x = detail::loadRaw<std::uint64_t>(front);
                const auto y = detail::loadRaw<std::uint64_t>(back);
                detail::storeRaw(front, reverseUnits<unit>(y));
                detail::storeRaw(back, reverseUnits<unit>(x));
                front += 8;
            }
            exchanges -= run;
        }
        if (back - front < 16) {
            break;
        }
        // First pass, words done so far: a multiple of 8, so a whole number of units.
        progress.setPosition(((front - start) + (stop - back)) / 2);
    }
    while (back - front >= static_cast<std::ptrdiff_t>(2 * unit)) {
        back -= unit;
        exchangeUnit<unit>(front, back);
        front += unit;
    }
    // Second pass, last step.
    progress.setPosition(static_cast<std::int64_t>(covered));
}

} // namespace

void reverseByte(std::span<std::uint8_t> image, Block block, const Operands&,
                 ProgressSink& progress) {
    reverseBlock<1>(image, block, progress);
}

void reverseWord(std::span<std::uint8_t> image, Block block, const Operands&,
                 ProgressSink& progress) {
    reverseBlock<2>(image, block, progress);
}

void reverseLong(std::span<std::uint8_t> image, Block block, const Operands&,
                 ProgressSink& progress) {
    reverseBlock<4>(image, block, progress);
}

} // namespace morvane::ops
