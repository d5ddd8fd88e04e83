// Page "Negate": two's-complement negation of every byte, word or 32-bit group.

#include "ops/words/ops.h"
#include "ops/words/word_loop.h"

namespace morvane::ops {

using detail::Bar;

// Each byte on its own, no borrow between them: 01 00 → FF 00.
void negateByte(std::span<std::uint8_t> image, Block block, const Operands&,
                ProgressSink& progress) {
    std::uint8_t* const bytes = detail::wordAt(image, block.first);
    detail::inChunks<2>(
        bytes, block.size(),
        [bytes](std::size_t lo, std::size_t hi) {
            for (std::size_t i = 2 * lo; i < 2 * hi; ++i) {
                bytes[i] = static_cast<std::uint8_t>(0u - bytes[i]);
            }
        },
        [&progress](std::size_t hi) {
            progress.setPosition(detail::barPosition(Bar::CountDone, hi));
        });
}

void negateWord(std::span<std::uint8_t> image, Block block, const Operands&,
                ProgressSink& progress) {
    detail::mapWords<Bar::CountDone>(
        image, block, progress, [](std::uint16_t w) { return static_cast<std::uint16_t>(0u - w); });
}

// The full 32-bit negation of each group: 00 01 00 00 → FF FF 00 00.
void negateLong(std::span<std::uint8_t> image, Block block, const Operands&,
                ProgressSink& progress) {
    detail::mapGroups(image, block, progress, [](std::uint32_t v) { return 0u - v; });
}

} // namespace morvane::ops
