// Page "Shift": shift or rotate every word by 1 to 15 bits. Logical right shifts
// bring in zeros: 80 00 by 1 → 40 00.

#include "ops/words/ops.h"
#include "ops/words/word_loop.h"

#include <bit>

namespace morvane::ops {
namespace {

enum class Direction { Left, Right };
enum class Kind { Logical, Cyclic };

// A logical shift is the rotation with the n bits that came round cleared. Written so, every
// mode vectorises with 16-bit lanes (GCC widens a plain variable shift of a 16-bit value to
// 32-bit lanes, at a third of the speed).
template <Direction direction, Kind kind>
void shiftWords(std::span<std::uint8_t> image, Block block, const Operands& operands,
                ProgressSink& progress) {
    const unsigned n = operands.shift & 15; // 1 … 15
    const std::uint16_t keep = kind == Kind::Cyclic           ? 0xFFFF
                               : direction == Direction::Left ? 0xFFFF << n
                                                              : 0xFFFF >> n;
    detail::mapWords<detail::Bar::WordDone>(image, block, progress, [n, keep](std::uint16_t w) {
        const std::uint16_t rotated = direction == Direction::Left
                                          ? std::rotl(w, static_cast<int>(n))
                                          : std::rotr(w, static_cast<int>(n));
        return static_cast<std::uint16_t>(rotated & keep);
    });
}

} // namespace

void shiftLeft(std::span<std::uint8_t> image, Block block, const Operands& operands,
               ProgressSink& progress) {
    shiftWords<Direction::Left, Kind::Logical>(image, block, operands, progress);
}

void rotateLeft(std::span<std::uint8_t> image, Block block, const Operands& operands,
                ProgressSink& progress) {
    shiftWords<Direction::Left, Kind::Cyclic>(image, block, operands, progress);
}

void shiftRight(std::span<std::uint8_t> image, Block block, const Operands& operands,
                ProgressSink& progress) {
    shiftWords<Direction::Right, Kind::Logical>(image, block, operands, progress);
}

void rotateRight(std::span<std::uint8_t> image, Block block, const Operands& operands,
                 ProgressSink& progress) {
    shiftWords<Direction::Right, Kind::Cyclic>(image, block, operands, progress);
}

} // namespace morvane::ops
