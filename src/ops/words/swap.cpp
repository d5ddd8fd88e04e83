// Page "Swap": exchange the bytes inside every word, or reverse the four bytes of every 32-bit
// group counted from the block start.

#include "ops/words/ops.h"
#include "ops/words/word_loop.h"

namespace morvane::ops {

using detail::Bar;

void swapWord(std::span<std::uint8_t> image, Block block, const Operands&, ProgressSink& progress) {
    detail::mapRawWords<Bar::CountDone>(image, block, progress,
                                        [](std::uint16_t raw) { return detail::byteswap16(raw); });
}

void swapLong(std::span<std::uint8_t> image, Block block, const Operands&, ProgressSink& progress) {
    // Reversing the four bytes of a group is the same on its raw value and its big-endian view.
    detail::mapRawGroups(image, block, progress,
                         [](std::uint32_t raw) { return detail::byteswap32(raw); });
}

} // namespace morvane::ops
