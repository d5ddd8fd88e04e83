#pragma once

// PC-relative literal pools as a clue to byte order. SH runs in both byte orders, and a ROM of
// SH code read with each 16-bit word's bytes swapped is SH code of the other order, instruction
// for instruction. The 32-bit constants its mov.l @(disp,PC) loads are not: read the wrong way,
// their 16-bit halves trade places. Constants that do not fit an instruction's 8-bit immediate
// are mostly small (0000xxxx) or small negatives (FFFFxxxx), which read the wrong way become
// xxxx0000 and xxxxFFFF.

#include "ops/guess/code_patterns.h"

#include <cstdint>
#include <span>
#include <unordered_set>

namespace morvane::ops::guess {

struct LiteralFinding {
    std::uint64_t small = 0;   // distinct literals 0000xxxx or FFFFxxxx (the halves as stored)
    std::uint64_t swapped = 0; // distinct literals xxxx0000 or xxxxFFFF
    double score = 0;          // nats for this reading; 0 unless small leads clearly
};

// Counts the literals of the PC-relative loads of `form` in `bytes`, a piece of a candidate
// image that begins at a multiple of 4 of it.
class LiteralTally {
  public:
    explicit LiteralTally(LiteralForm form) : form_(form) {}
    void add(std::span<const std::uint8_t> bytes);
    LiteralFinding finding() const;

  private:
    LiteralForm form_;
    // Each value once: a compiler repeats a constant in the pool of every function that loads
    // it (LZ4's limit 7E000000, in 22 pools of one ROM, read as 22 swapped literals).
    std::unordered_set<std::uint32_t> small_;
    std::unordered_set<std::uint32_t> swapped_;
};

} // namespace morvane::ops::guess
