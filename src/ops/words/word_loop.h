#pragma once

// Internal to src/ops: big-endian word access and the chunked loops the operations share.
//
// The operations run their hot loops over whole chunks of kProgressInterval words and report
// progress once per chunk. The loops are plain index loops over memcpy-based loads and stores,
// which GCC turns into single moves and vectorises at -O3 without any target flags. Each chunk
// is worked in short runs, each preceded by software prefetches a few KiB ahead: without them a
// loop doing more than a few instructions per 16 bytes waits on memory latency and runs at
// half of memcpy's rate or less on a large image.

#include "job/block.h"
#include "job/progress.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace morvane::ops::detail {

inline constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

// The bytes of a value in the other order. GCC vectorises a 16-bit byte swap as a rotate, but
// not a 32-bit one on plain x86-64 (SSE2 has no byte shuffle), and it recognises the usual
// shift-and-mask form as a 32-bit byte swap. So byteswap32 exchanges the bytes of each half by
// a delta swap, which is not recognised, and then the halves by a rotate: both vectorise.
inline std::uint16_t byteswap16(std::uint16_t v) {
    return __builtin_bswap16(v);
}
inline std::uint32_t byteswap32(std::uint32_t v) {
    const std::uint32_t delta = (v ^ (v >> 8)) & 0x00FF00FFu;
    return std::rotl(v ^ delta ^ (delta << 8), 16);
}

// The value whose in-memory bytes on this host are the big-endian bytes of `v`, so that a raw
// load of file bytes can be compared with it or a raw store of it writes `v` big-endian.
inline std::uint16_t rawBE16(std::uint16_t v) {
    return kLittleEndianHost ? byteswap16(v) : v;
}
inline std::uint32_t rawBE32(std::uint32_t v) {
    return kLittleEndianHost ? byteswap32(v) : v;
}

// Raw (host-order) loads and stores of file bytes, free of alignment and aliasing traps.
template <typename T> T loadRaw(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T> void storeRaw(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// The first byte of word `index` of the image.
inline std::uint8_t* wordAt(std::span<std::uint8_t> image, std::size_t index) {
    return image.data() + 2 * index;
}

// Bytes worked between two rounds of prefetches, and how far ahead these reach.
inline constexpr std::size_t kRunBytes = 512;
inline constexpr std::size_t kPrefetchAhead = 4096;
inline constexpr std::size_t kCacheLine = 64;

// Prefetches, for writing, the cache lines of bytes [from, to) of `base`.
inline void prefetchForWrite(const std::uint8_t* base, std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to; at += kCacheLine) {
        __builtin_prefetch(base + at, 1);
    }
}

// Works units of `unitBytes` bytes (a word, or a 32-bit group) from `base`: calls loop(lo, hi)
// on consecutive unit ranges that cover [0, count), in chunks of kProgressInterval words, and
// report(hi) after each chunk, so the last call of report is the last step. Within a chunk the
// ranges are runs of kRunBytes, each preceded by the prefetch of the run kPrefetchAhead ahead.
// The closures are taken by value: one held by reference would be read again after every store
// through the byte pointer, which may alias it, and the loop would not vectorise.
template <std::size_t unitBytes, typename Loop, typename Report>
void inChunks(const std::uint8_t* base, std::size_t count, Loop loop, Report report) {
    static_assert(kRunBytes % unitBytes == 0 && (2 * kProgressInterval) % kRunBytes == 0);
    constexpr std::size_t perChunk = 2 * kProgressInterval / unitBytes;
    constexpr std::size_t perRun = kRunBytes / unitBytes;
    const std::size_t bytes = count * unitBytes;
    for (std::size_t lo = 0; lo < count;) {
        const std::size_t hi = std::min(count, lo + perChunk);
        for (std::size_t run = lo; run < hi; run += perRun) {
            const std::size_t runEnd = std::min(hi, run + perRun);
            prefetchForWrite(base, std::min(bytes, run * unitBytes + kPrefetchAhead),
                             std::min(bytes, runEnd * unitBytes + kPrefetchAhead));
            loop(run, runEnd);
        }
        report(hi);
        lo = hi;
    }
}

// Which bar position a per-word loop gives after a word: the place of the word just done
// (Bit #15, Logic, Shift: 0 … n − 1) or the number of words done (Swap, Negate: 1 … n).
enum class Bar { WordDone, CountDone };

inline std::int64_t barPosition(Bar bar, std::size_t wordsDone) {
    return static_cast<std::int64_t>(bar == Bar::WordDone ? wordsDone - 1 : wordsDone);
}

// Gives every word of the block the value rawFn(raw), raw being its two bytes as a host-order
// value (for operations that are the same on any byte order, or that bring their own).
template <Bar bar, typename RawFn>
void mapRawWords(std::span<std::uint8_t> image, Block block, ProgressSink& progress, RawFn rawFn) {
    std::uint8_t* const words = wordAt(image, block.first);
    inChunks<2>(
        words, block.size(),
        [words, rawFn](std::size_t lo, std::size_t hi) {
            for (std::size_t i = lo; i < hi; ++i) {
                storeRaw(words + 2 * i, rawFn(loadRaw<std::uint16_t>(words + 2 * i)));
            }
        },
        [&progress](std::size_t hi) { progress.setPosition(barPosition(bar, hi)); });
}

// Gives every word of the block the value fn(W), W being its big-endian view.
template <Bar bar, typename Fn>
void mapWords(std::span<std::uint8_t> image, Block block, ProgressSink& progress, Fn fn) {
    mapRawWords<bar>(image, block, progress,
                     [fn](std::uint16_t raw) { return rawBE16(fn(rawBE16(raw))); });
}

// Gives every 32-bit group of the block, counted from block.first, the value rawFn(raw), raw
// being its four bytes as a host-order value. A trailing single word of a block with an odd
// number of words stays as it is. Positions are the words done: 2, 4, …
template <typename RawFn>
void mapRawGroups(std::span<std::uint8_t> image, Block block, ProgressSink& progress, RawFn rawFn) {
    std::uint8_t* const groups = wordAt(image, block.first);
    inChunks<4>(
        groups, block.size() / 2,
        [groups, rawFn](std::size_t lo, std::size_t hi) {
            for (std::size_t i = lo; i < hi; ++i) {
                storeRaw(groups + 4 * i, rawFn(loadRaw<std::uint32_t>(groups + 4 * i)));
            }
        },
        [&progress](std::size_t hi) { progress.setPosition(static_cast<std::int64_t>(2 * hi)); });
}

// Gives every 32-bit group of the block the value fn(V), V being the big-endian view of its
// four bytes (first word high); otherwise as mapRawGroups.
template <typename Fn>
void mapGroups(std::span<std::uint8_t> image, Block block, ProgressSink& progress, Fn fn) {
    mapRawGroups(image, block, progress,
                 [fn](std::uint32_t raw) { return rawBE32(fn(rawBE32(raw))); });
}

// W op operand for every word: the Logic page and, with fixed operands, the Bit #15 page.
// A bitwise operator acts on the raw bytes alike once the operand is in file byte order.
template <typename Op>
void bitwiseWords(std::span<std::uint8_t> image, Block block, std::uint16_t operand,
                  ProgressSink& progress) {
    const std::uint16_t rawOperand = rawBE16(operand);
    mapRawWords<Bar::WordDone>(image, block, progress, [rawOperand](std::uint16_t raw) {
        return static_cast<std::uint16_t>(Op{}(raw, rawOperand));
    });
}

} // namespace morvane::ops::detail
