// Page "Logic": every word of the block OR, XOR or AND the immediate value.

#include "ops/words/ops.h"
#include "ops/words/word_loop.h"

#include <functional>

namespace morvane::ops {

void logicOr(std::span<std::uint8_t> image, Block block, const Operands& operands,
             ProgressSink& progress) {
    detail::bitwiseWords<std::bit_or<>>(image, block, operands.data, progress);
}

void logicXor(std::span<std::uint8_t> image, Block block, const Operands& operands,
              ProgressSink& progress) {
    detail::bitwiseWords<std::bit_xor<>>(image, block, operands.data, progress);
}

void logicAnd(std::span<std::uint8_t> image, Block block, const Operands& operands,
              ProgressSink& progress) {
    detail::bitwiseWords<std::bit_and<>>(image, block, operands.data, progress);
}

} // namespace morvane::ops
