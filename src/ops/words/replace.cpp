// Page "Replace": overwrite every word equal to a 16-bit value, or every 32-bit group at a file
// offset divisible by 4 equal to a 32-bit value, with another value.

#include "ops/words/ops.h"
#include "ops/words/word_loop.h"

namespace morvane::ops {
namespace {

// Each unit lo … hi − 1 of T from `units` that holds the file bytes of `oldRaw` gets those of
// `newRaw`. A compare and a select per unit, with no branch, so it vectorises.
template <typename T>
void replaceUnits(std::uint8_t* units, std::size_t lo, std::size_t hi, T oldRaw, T newRaw) {
    for (std::size_t i = lo; i < hi; ++i) {
        const T v = detail::loadRaw<T>(units + sizeof(T) * i);
        detail::storeRaw(units + sizeof(T) * i, v == oldRaw ? newRaw : v);
    }
}

} // namespace

// Uses the low 16 bits of the old and new values.
void replaceWord(std::span<std::uint8_t> image, Block block, const Operands& operands,
                 ProgressSink& progress) {
    const std::uint16_t oldRaw = detail::rawBE16(static_cast<std::uint16_t>(operands.oldValue));
    const std::uint16_t newRaw = detail::rawBE16(static_cast<std::uint16_t>(operands.newValue));
    std::uint8_t* const words = detail::wordAt(image, block.first);
    detail::inChunks<2>(
        words, block.size(),
        [=](std::size_t lo, std::size_t hi) { replaceUnits(words, lo, hi, oldRaw, newRaw); },
        [&progress](std::size_t hi) {
            progress.setPosition(detail::barPosition(detail::Bar::CountDone, hi));
        });
}

// Groups begin at even word indexes of the image, whatever block.first; a group reaching past
// the block end is no match. Group q is words 2q and 2q + 1.
void replaceLong(std::span<std::uint8_t> image, Block block, const Operands& operands,
                 ProgressSink& progress) {
    const std::uint32_t oldRaw = detail::rawBE32(operands.oldValue);
    const std::uint32_t newRaw = detail::rawBE32(operands.newValue);
    const std::size_t firstGroup = (block.first + 1) / 2;
    const std::size_t endGroup = std::max(block.end / 2, firstGroup);
    std::uint8_t* const groups = detail::wordAt(image, 2 * firstGroup);
    // Chunks end at even word indexes, which the per-word loop always reaches (it skips only
    // odd ones); its last step leaves the bar at the block size.
    detail::inChunks<4>(
        groups, endGroup - firstGroup,
        [=](std::size_t lo, std::size_t hi) { replaceUnits(groups, lo, hi, oldRaw, newRaw); },
        [&](std::size_t hi) {
            if (firstGroup + hi < endGroup) {
                progress.setPosition(
                    static_cast<std::int64_t>(2 * (firstGroup + hi) - block.first));
            }
        });
    progress.setPosition(static_cast<std::int64_t>(block.size()));
}

} // namespace morvane::ops
