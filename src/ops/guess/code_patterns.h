#pragma once

// Instruction statistics as a signal: words that compilers emit often (returns, stack frames,
// calls) counted where each architecture aligns them, against how often chance would give them.

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::ops::guess {

// How an architecture's patterns are laid in memory.
enum class Unit : std::uint8_t {
    Half, // 16-bit instruction words at even offsets
    Word, // 32-bit instruction words at offsets that are multiples of 4
    Byte, // byte strings at any offset (x86, Z80, 6502)
};

// How an architecture encodes a call relative to itself (calls.h reads them); None where its
// calls are absolute, short-ranged or not decoded.
enum class CallForm : std::uint8_t {
    None,
    M68kBsr,   // BSR.W: 6100, then a 16-bit displacement from the end of the opcode word
    ThumbBl,   // BL: two halves with a 22-bit (Thumb-2: 24-bit) halfword displacement
    RiscvJal,  // jal ra: a 21-bit displacement in the scrambled J-type fields
    PpcBl,     // bl: a 26-bit displacement, the low two bits 01
    SparcCall, // call: a 30-bit word displacement
    ArmBl,     // BL: a 24-bit word displacement from the instruction + 8
    AlphaBsr,  // bsr ra: a 21-bit word displacement from the instruction + 4
    X86Call,   // E8: a 32-bit displacement from the end of the instruction
};

// How an architecture loads 32-bit constants from a pool beside its code (literals.h reads
// them); None where it has no such load or it is not decoded.
enum class LiteralForm : std::uint8_t {
    None,
    ShBig,    // mov.l @(disp,PC),Rn, big-endian
    ShLittle, // the same, little-endian
    Thumb,    // ldr Rd,[PC,#imm]
};

struct Architecture {
    std::string_view name; // as the evidence names it: "68000", "MIPS (little-endian)"
    Unit unit;
    bool littleEndian; // Half and Word: how the instruction's value is stored
    CallForm calls = CallForm::None;
    LiteralForm literals = LiteralForm::None;
    // Half: each pattern weighed against the image's own byte frequencies rather than 2^-bits
    // (AVR's opcodes are made of the bytes that 8-bit code is full of).
    bool ownBytes = false;
};

// One pattern: an instruction (or a short sequence) matched as (word & mask) == value. A Byte
// pattern's bytes are the value's, most significant first, as far as the mask reaches.
struct Pattern {
    std::uint8_t architecture; // index into architectures()
    std::string_view name;     // "RTS", "jr ra"
    std::uint32_t value;
    std::uint32_t mask;
    // Patterns of one nonzero family count as one strong pattern: they are one finding (a
    // function's entry and exit) that another reading of other code can make as a whole.
    std::uint8_t family = 0;
};

// Two 16-bit instructions of a 16-bit architecture in stream order, each matched as
// (half & mask) == value: an instruction and what follows it (an address word, a delay slot, a
// return). Swapping the halves of every 4-byte group keeps each halfword but not their order, so
// only these tell a 16-bit instruction set from itself read with its words swapped.
struct Sequence {
    std::uint8_t architecture; // index into architectures(); its unit is Half
    std::string_view name;     // "UNLK; RTS"
    std::uint16_t firstValue;
    std::uint16_t firstMask;
    std::uint16_t secondValue;
    std::uint16_t secondMask;
};

std::span<const Architecture> architectures();
std::span<const Pattern> patterns();
std::span<const Sequence> sequences();

// The best-supported architecture of a candidate: its score in nats and its patterns that
// stood out, most frequent first.
struct CodeFinding {
    int architecture = -1; // -1: none supported by at least two patterns
    double score = 0;
    std::vector<std::pair<std::string_view, std::uint64_t>> counts;
};

// Counts the patterns over the pieces of one candidate image.
class CodeTally {
  public:
    CodeTally();

    // Counts in `bytes`, which begin at a multiple of 4 in the candidate image.
    void add(std::span<const std::uint8_t> bytes);

    CodeFinding best() const;

  private:
    // Stored 16-bit values at either offset of a group that match (value & mask) == value.
    std::uint64_t halves(std::uint32_t value, std::uint32_t mask) const;

    // Occurrences of each 16-bit value (as stored, first byte high) at offsets 0 and 2 mod 4.
    std::vector<std::uint32_t> atGroupStart_;
    std::vector<std::uint32_t> atGroupMiddle_;
    std::vector<std::uint64_t> counts_;         // Word and Byte patterns, by index into patterns()
    std::vector<std::uint64_t> sequenceCounts_; // by index into sequences()
    std::uint64_t groups_ = 0;

    // The byte patterns' null: what chance gives a pattern in this image's own bytes. Byte and
    // pair frequencies of the bytes outside fill (runs of one value), and the fill runs of the
    // piece being counted, [from, to).
    double byteNull(const Pattern& pattern) const;
    // The share of bytes outside fill that match (byte & mask) == value.
    double byteShare(std::uint32_t value, std::uint32_t mask) const;
    std::vector<std::uint64_t> byteCounts_;
    std::vector<std::uint64_t> pairCounts_;
    std::uint64_t contentBytes_ = 0;
    std::uint64_t contentPairs_ = 0;
    std::vector<std::pair<std::size_t, std::size_t>> fillRuns_;
};

} // namespace morvane::ops::guess
