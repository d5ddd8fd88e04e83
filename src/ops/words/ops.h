#pragma once

#include "job/block.h"
#include "job/job_value.h"
#include "job/progress.h"

#include <cstdint>
#include <span>

namespace morvane::ops {

// The shift counts the Shift page offers.
inline constexpr int kMinShift = 1;
inline constexpr int kMaxShift = 15;

// The values a job takes from its page besides the selected items (job/job_value.h).
using morvane::Operands;

// One operation in one mode. `image` is the whole image (an even number of bytes); only the
// words of `block` (block.end <= image.size() / 2, block.first < block.end) are read or
// written. Reports bar positions to `progress` at most every kProgressInterval words and
// always at its last step.
using OpFn = void (*)(std::span<std::uint8_t> image, Block block, const Operands& operands,
                      ProgressSink& progress);

// Bit #15 (bit15.cpp)
void bit15Set(std::span<std::uint8_t>, Block, const Operands&, ProgressSink&);
void bit15Clear(std::span<std::uint8_t>, Block, const Operands&, ProgressSink&);
void bit15Toggle(std::span<std::uint8_t>, Block, const Operands&, ProgressSink&);
// Swap (swap.cpp)
void swapWord(std::span<std::uint8_t>, Block, const Operands&, ProgressSink&);
void swapLong(std::span<std::uint8_t>, Block, const Operands&, ProgressSink&);
// Negate (negate.cpp)
void negateByte(std::span<std::uint8_t>, Block, const Operands&, ProgressSink&);
void negateWord(std::span<std::uint8_t>, Block, const Operands&, ProgressSink&);
void negateLong(std::span<std::uint8_t>, Block, const Operands&, ProgressSink&);
// Reverse (reverse.cpp)
void reverseByte(std::span<std::uint8_t>, Block, const Operands&, ProgressSink&);
void reverseWord(std::span<std::uint8_t>, Block, const Operands&, ProgressSink&);
void reverseLong(std::span<std::uint8_t>, Block, const Operands&, ProgressSink&);
// Logic (logic.cpp)
void logicOr(std::span<std::uint8_t>, Block, const Operands&, ProgressSink&);
void logicXor(std::span<std::uint8_t>, Block, const Operands&, ProgressSink&);
void logicAnd(std::span<std::uint8_t>, Block, const Operands&, ProgressSink&);
// Shift (shift.cpp)
void shiftLeft(std::span<std::uint8_t>, Block, const Operands&, ProgressSink&);
void rotateLeft(std::span<std::uint8_t>, Block, const Operands&, ProgressSink&);
void shiftRight(std::span<std::uint8_t>, Block, const Operands&, ProgressSink&);
void rotateRight(std::span<std::uint8_t>, Block, const Operands&, ProgressSink&);
// Replace (replace.cpp)
void replaceWord(std::span<std::uint8_t>, Block, const Operands&, ProgressSink&);
void replaceLong(std::span<std::uint8_t>, Block, const Operands&, ProgressSink&);

} // namespace morvane::ops
