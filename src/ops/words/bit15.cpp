// Page "Bit #15": set, clear or toggle the top bit of every word of the block.

#include "ops/words/ops.h"
#include "ops/words/word_loop.h"

#include <functional>

namespace morvane::ops {
namespace {

constexpr std::uint16_t kTopBit = 0x8000;
constexpr std::uint16_t kAllButTopBit = 0x7FFF;

} // namespace

void bit15Set(std::span<std::uint8_t> image, Block block, const Operands&, ProgressSink& progress) {
    detail::bitwiseWords<std::bit_or<>>(image, block, kTopBit, progress);
}

void bit15Clear(std::span<std::uint8_t> image, Block block, const Operands&,
                ProgressSink& progress) {
    detail::bitwiseWords<std::bit_and<>>(image, block, kAllButTopBit, progress);
}

void bit15Toggle(std::span<std::uint8_t> image, Block block, const Operands&,
                 ProgressSink& progress) {
    detail::bitwiseWords<std::bit_xor<>>(image, block, kTopBit, progress);
}

} // namespace morvane::ops
