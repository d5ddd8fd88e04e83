// Page "Bit #15": set, clear or toggle the top bit of every word of the block.

#include "ops/ops.h"
#include "ops/word_loop.h"

#include <functional>

namespace morvane::ops {

void bit15Set(std::span<std::uint8_t> image, Block block, const Operands&, ProgressSink& progress) {
    detail::bitwiseWords<std::bit_or<>>(image, block, 0x8000, progress);
}

void bit15Clear(std::span<std::uint8_t> image, Block block, const Operands&,
                ProgressSink& progress) {
    detail::bitwiseWords<std::bit_and<>>(image, block, 0x7FFF, progress);
}

void bit15Toggle(std::span<std::uint8_t> image, Block block, const Operands&,
                 ProgressSink& progress) {
    detail::bitwiseWords<std::bit_xor<>>(image, block, 0x8000, progress);
}

} // namespace morvane::ops
