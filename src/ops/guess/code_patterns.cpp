// Instruction patterns by architecture and their counting.
//
// An architecture counts only when at least kMinStrongPatterns of its patterns stand out by
// kStrongPattern nats, and each pattern adds at most kPatternCap: a single value that happens to
// be common (RISC-V halfwords read as SH, a fill word read as an instruction) was the main
// cause of false positives in the pilot model.
//
// One pass per piece fills two histograms of 16-bit values, at offsets 0 and 2 of each 4-byte
// group, from which every 16-bit pattern and the 32-bit patterns' first filter are read; a
// 32-bit pattern is compared in full only where one of the group's halves is a key of some
// pattern, and a byte pattern only where its first byte occurs.

#include "ops/guess/code_patterns.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace morvane::ops::guess {
namespace {

constexpr double kPatternCap = 25.0;
constexpr double kStrongPattern = 3.0;
constexpr int kMinStrongPatterns = 2;
constexpr std::size_t kHalfValues = 1U << 16;
// The least null of a sequence: where chance expects less than one, a few are no proof.
constexpr double kMinSequenceNull = 1.0;
// Code holds its sequences many times as often as chance; data whose halfwords are merely
// correlated (compressed data, tables) comes near chance, where a large count makes even a
// small excess look strong, so a sequence counts only at this many times its null.
constexpr double kMinSequenceExcess = 2.0;
// A run of this many equal bytes is fill: byte patterns are neither counted in it nor weighed
// against its bytes.
constexpr std::size_t kFillRun = 8;

enum Arch : std::uint8_t {
    kM68k,
    kShBig,
    kShLittle,
    kS390,
    kThumb,
    kRvc,
    kPpc,
    kSparc,
    kMipsBig,
    kMipsLittle,
    kHppa,
    kArm,
    kRiscv,
    kAlpha,
    kX86,
    kZ80,
    k6502,
    k8051,
    kAvr,
};

constexpr std::array<Architecture, 19> kArchitectures = {{
    {"68000", Unit::Half, false, CallForm::M68kBsr},
    {"SH (big-endian)", Unit::Half, false, CallForm::None, LiteralForm::ShBig},
    {"SH (little-endian)", Unit::Half, true, CallForm::None, LiteralForm::ShLittle},
    {"s390", Unit::Half, false},
    {"Thumb", Unit::Half, true, CallForm::ThumbBl, LiteralForm::Thumb},
    {"RISC-V compressed", Unit::Half, true, CallForm::RiscvJal},
    {"PowerPC", Unit::Word, false, CallForm::PpcBl},
    {"SPARC", Unit::Word, false, CallForm::SparcCall},
    {"MIPS (big-endian)", Unit::Word, false},
    {"MIPS (little-endian)", Unit::Word, true},
    {"PA-RISC", Unit::Word, false},
    {"ARM", Unit::Word, true, CallForm::ArmBl},
    {"RISC-V", Unit::Word, true, CallForm::RiscvJal},
    {"Alpha", Unit::Word, true, CallForm::AlphaBsr},
    {"x86", Unit::Byte, false, CallForm::X86Call},
    {"Z80", Unit::Byte, false},
    {"6502", Unit::Byte, false},
    {"8051", Unit::Byte, false},
    {"AVR", Unit::Half, true, CallForm::None, LiteralForm::None, true},
}};

constexpr std::uint8_t kArmFrame = 1;
constexpr std::uint8_t k8051Frame = 2;
constexpr std::uint8_t k8051Pointer = 3;
constexpr std::uint8_t kAvrFrame = 4;

constexpr std::uint32_t kHalf = 0xFFFF;
constexpr std::uint32_t kFull = 0xFFFFFFFF;
constexpr std::uint32_t kHigh = 0xFFFF0000;
constexpr std::uint32_t kTwoBytes = 0xFFFF0000;
constexpr std::uint32_t kThreeBytes = 0xFFFFFF00;

constexpr std::size_t kPatternCount = 119;
constexpr std::array<Pattern, kPatternCount> kPatterns = {{
    {kM68k, "RTS", 0x4E75, kHalf},
    {kM68k, "NOP", 0x4E71, kHalf},
    {kM68k, "LINK", 0x4E56, kHalf},
    {kM68k, "UNLK", 0x4E5E, kHalf},
    {kM68k, "MOVEM push", 0x48E7, kHalf},
    {kM68k, "MOVEM pop", 0x4CDF, kHalf},
    {kM68k, "JSR abs", 0x4EB9, kHalf},
    {kM68k, "JMP abs", 0x4EF9, kHalf},
    {kM68k, "ADDQ #4,SP", 0x588F, kHalf},
    {kM68k, "ADDQ #8,SP", 0x508F, kHalf},
    {kM68k, "LEA (d,SP),SP", 0x4FEF, kHalf},
    {kShBig, "rts", 0x000B, kHalf},
    {kShBig, "sts.l pr", 0x4F22, kHalf},
    {kShBig, "lds.l pr", 0x4F26, kHalf},
    {kShBig, "push r14", 0x2FE6, kHalf},
    {kShBig, "pop r14", 0x6EF6, kHalf},
    {kShBig, "mov r15,r14", 0x6EF3, kHalf},
    {kShLittle, "rts", 0x000B, kHalf},
    {kShLittle, "sts.l pr", 0x4F22, kHalf},
    {kShLittle, "lds.l pr", 0x4F26, kHalf},
    {kShLittle, "push r14", 0x2FE6, kHalf},
    {kShLittle, "pop r14", 0x6EF6, kHalf},
    {kShLittle, "mov r15,r14", 0x6EF3, kHalf},
    {kS390, "br r14", 0x07FE, kHalf},
    {kS390, "stmg", 0xEBEF, kHalf},
    {kS390, "aghi r15", 0xA7FB, kHalf},
    {kThumb, "bx lr", 0x4770, kHalf},
    {kThumb, "push lr", 0xB500, 0xFF00},
    {kThumb, "pop pc", 0xBD00, 0xFF00},
    {kRvc, "ret", 0x8082, kHalf},
    {kRvc, "sd ra", 0xE406, kHalf},
    {kRvc, "ld ra", 0x60A2, kHalf},
    {kRvc, "addi sp,-16", 0x1141, kHalf},
    {kRvc, "addi sp,16", 0x0141, kHalf},
    {kRvc, "sd s0", 0xE022, kHalf},
    {kRvc, "ld s0", 0x6402, kHalf},
    {kPpc, "blr", 0x4E800020, kFull},
    {kPpc, "mflr r0", 0x7C0802A6, kFull},
    {kPpc, "mtlr r0", 0x7C0803A6, kFull},
    {kPpc, "stwu r1", 0x94210000, kHigh},
    {kPpc, "addi r1", 0x38210000, kHigh},
    {kPpc, "stdu r1", 0xF8210001, 0xFFFF0003},
    {kSparc, "retl", 0x81C3E008, kFull},
    {kSparc, "ret", 0x81C7E008, kFull},
    {kSparc, "restore", 0x81E80000, kFull},
    {kSparc, "save", 0x9DE3A000, 0xFFFFE000},
    {kMipsBig, "jr ra", 0x03E00008, kFull},
    {kMipsBig, "addiu sp", 0x27BD0000, kHigh},
    {kMipsBig, "sw ra", 0xAFBF0000, kHigh},
    {kMipsBig, "lw ra", 0x8FBF0000, kHigh},
    {kMipsLittle, "jr ra", 0x03E00008, kFull},
    {kMipsLittle, "addiu sp", 0x27BD0000, kHigh},
    {kMipsLittle, "sw ra", 0xAFBF0000, kHigh},
    {kMipsLittle, "lw ra", 0x8FBF0000, kHigh},
    {kHppa, "bv,n (rp)", 0xE840C002, kFull},
    {kHppa, "bv (rp)", 0xE840C000, kFull},
    {kHppa, "stw rp", 0x6BC23FD9, kFull},
    {kHppa, "ldo sp", 0x37DE0000, kHigh},
    {kHppa, "nop", 0x08000240, kFull},
    {kArm, "bx lr", 0xE12FFF1E, kFull},
    // Thumb-2's wide PUSH and POP, read with the halves of each 4 bytes swapped, are these two.
    {kArm, "push lr", 0xE92D4000, 0xFFFF4000, kArmFrame},
    {kArm, "pop pc", 0xE8BD8000, 0xFFFF8000, kArmFrame},
    {kArm, "ldr pc-relative", 0xE59F0000, kHigh},
    {kArm, "mov r0,#0", 0xE3A00000, kFull},
    {kRiscv, "ret", 0x00008067, kFull},
    {kRiscv, "addi sp", 0x00010113, 0x000FFFFF},
    {kRiscv, "sd ra", 0x00113423, 0x01FFFFFF},
    {kAlpha, "ret", 0x6BFA8001, kFull},
    {kAlpha, "lda sp", 0x23DE0000, kHigh},
    {kAlpha, "stq ra", 0xB75E0000, kHigh},
    {kX86, "push bp; mov bp,sp", 0x5589E500, kThreeBytes},
    {kX86, "pop bp; ret", 0x5DC30000, kTwoBytes},
    {kX86, "int 10h", 0xCD100000, kTwoBytes},
    {kX86, "int 13h", 0xCD130000, kTwoBytes},
    {kX86, "int 15h", 0xCD150000, kTwoBytes},
    {kX86, "mov (32-bit)", 0x66890000, kTwoBytes},
    {kX86, "jz near", 0x0F840000, kTwoBytes},
    {kX86, "jnz near", 0x0F850000, kTwoBytes},
    {kZ80, "ldir", 0xEDB00000, kTwoBytes},
    {kZ80, "push ix", 0xDDE50000, kTwoBytes},
    {kZ80, "push iy", 0xFDE50000, kTwoBytes},
    {kZ80, "pop ix", 0xDDE10000, kTwoBytes},
    {kZ80, "add ix,sp", 0xDD390000, kTwoBytes},
    {kZ80, "push all", 0xF5C5D5E5, kFull},
    {kZ80, "pop all", 0xE1D1C1F1, kFull},
    // A frame on IX, set up and taken down: three and four bytes together, which no reading that
    // moves bytes keeps, and weighed against the pairs of the code's own frequent DD.
    {kZ80, "push ix; ld ix,#", 0xDDE5DD21, kFull},
    {kZ80, "ld sp,ix; pop ix", 0xDDF9DDE1, kFull},
    {kZ80, "pop ix; ret", 0xDDE1C900, kThreeBytes},
    {k6502, "lda #; sta abs", 0xA9008D00, 0xFF00FF00},
    {k6502, "lda #; sta zp", 0xA9008500, 0xFF00FF00},
    {k6502, "lda zp; sta zp", 0xA5008500, 0xFF00FF00},
    {k6502, "lda abs; sta abs", 0xAD00008D, 0xFF0000FF},
    {k6502, "sec; sbc #", 0x38E90000, kTwoBytes},
    {k6502, "clc; adc #", 0x18690000, kTwoBytes},
    {k6502, "pla; rts", 0x68600000, kTwoBytes},
    // The pointer idiom, three bytes together: no reading with moved bytes keeps them.
    {k6502, "ldy #0; lda (zp),y", 0xA000B100, kThreeBytes},
    {k6502, "ldy #0; sta (zp),y", 0xA0009100, kThreeBytes},
    // 8051: the accumulator saved (interrupts, reentrant code), a frame on the stack (SP read and
    // written back), the data pointer loaded from A, and the three ways to memory: code
    // (MOVC), external RAM after loading DPTR or stepping it. MOV DPTR,#; MOVX and MOV A,#;
    // MOVX span three or four bytes, which no reading that moves bytes keeps.
    {k8051, "push acc", 0xC0E00000, kTwoBytes},
    {k8051, "mov a,sp", 0xE5810000, kTwoBytes, k8051Frame},
    {k8051, "mov sp,a", 0xF5810000, kTwoBytes, k8051Frame},
    {k8051, "mov dpl,a", 0xF5820000, kTwoBytes, k8051Pointer},
    {k8051, "mov dph,a", 0xF5830000, kTwoBytes, k8051Pointer},
    {k8051, "clr a; movc a,@a+dptr", 0xE4930000, kTwoBytes},
    {k8051, "inc dptr; movx a,@dptr", 0xA3E00000, kTwoBytes},
    {k8051, "mov dptr,#; movx a,@dptr", 0x900000E0, 0xFF0000FF},
    {k8051, "mov a,#; movx @dptr,a", 0x7400F000, 0xFF00FF00},
    {k8051, "pop acc; reti", 0xD0E03200, kThreeBytes},
    // AVR: return, push and pop, the frame pointer from SP and the status register saved, a
    // long call (its address word follows), clearing the zero register, interrupts off and on.
    {kAvr, "ret", 0x9508, kHalf},
    {kAvr, "push", 0x920F, 0xFE0F, kAvrFrame},
    {kAvr, "pop", 0x900F, 0xFE0F, kAvrFrame},
    {kAvr, "in r28,SPL", 0xB7CD, kHalf},
    {kAvr, "in r29,SPH", 0xB7DE, kHalf},
    {kAvr, "out SPL,r28", 0xBFCD, kHalf},
    {kAvr, "in r0,SREG", 0xB60F, kHalf},
    {kAvr, "call", 0x940E, 0xFE0E},
    {kAvr, "eor r1,r1", 0x2411, kHalf},
    {kAvr, "cli", 0x94F8, kHalf},
    {kAvr, "sei", 0x9478, kHalf},
}};

// 68000: an absolute long operand's high word is 00xx (a 24-bit bus), and UNLK precedes RTS.
// Thumb: BL is a pair of halves in a fixed order. SH: a delayed branch and its delay slot, a
// push and the save of PR that follows it.
constexpr std::uint16_t kAnyHalf = 0xFFFF;
constexpr std::uint16_t kHighByte = 0xFF00;
constexpr std::array<Sequence, 22> kSequences = {{
    {kM68k, "JSR abs.L", 0x4EB9, kAnyHalf, 0x0000, kHighByte},
    {kM68k, "JMP abs.L", 0x4EF9, kAnyHalf, 0x0000, kHighByte},
    {kM68k, "PEA abs.L", 0x4879, kAnyHalf, 0x0000, kHighByte},
    {kM68k, "LEA abs.L", 0x41F9, 0xF1FF, 0x0000, kHighByte},
    {kM68k, "LEA (d,SP),SP", 0x4FEF, kAnyHalf, 0x0000, kHighByte},
    {kM68k, "UNLK; RTS", 0x4E5E, kAnyHalf, 0x4E75, kAnyHalf},
    {kThumb, "BL", 0xF000, 0xF800, 0xD000, 0xD000},
    {kThumb, "PUSH.W {..,lr}", 0xE92D, kAnyHalf, 0x4000, 0xE000},
    {kShBig, "rts; pop", 0x000B, kAnyHalf, 0x60F6, 0xF0FF},
    {kShBig, "rts; nop", 0x000B, kAnyHalf, 0x0009, kAnyHalf},
    {kShBig, "lds.l pr; pop", 0x4F26, kAnyHalf, 0x60F6, 0xF0FF},
    {kShBig, "jsr; nop", 0x400B, 0xF0FF, 0x0009, kAnyHalf},
    {kShBig, "push; sts.l pr", 0x2F06, 0xFF0F, 0x4F22, kAnyHalf},
    {kShLittle, "rts; pop", 0x000B, kAnyHalf, 0x60F6, 0xF0FF},
    {kShLittle, "rts; nop", 0x000B, kAnyHalf, 0x0009, kAnyHalf},
    {kShLittle, "lds.l pr; pop", 0x4F26, kAnyHalf, 0x60F6, 0xF0FF},
    {kShLittle, "jsr; nop", 0x400B, 0xF0FF, 0x0009, kAnyHalf},
    {kShLittle, "push; sts.l pr", 0x2F06, 0xFF0F, 0x4F22, kAnyHalf},
    // AVR: the frame pointer pushed and popped as a pair, read from SP, and a pop before RET.
    {kAvr, "push r28; push r29", 0x93CF, kAnyHalf, 0x93DF, kAnyHalf},
    {kAvr, "pop r29; pop r28", 0x91DF, kAnyHalf, 0x91CF, kAnyHalf},
    {kAvr, "in r28,SPL; in r29,SPH", 0xB7CD, kAnyHalf, 0xB7DE, kAnyHalf},
    {kAvr, "pop; ret", 0x900F, 0xFE0F, 0x9508, kAnyHalf},
}};

// A 16-bit value as stored (first byte high) for an architecture's byte order.
constexpr std::uint16_t storedHalf(const Architecture& arch, std::uint16_t v) {
    return arch.littleEndian ? __builtin_bswap16(v) : v;
}

// A 32-bit pattern as stored in a 4-byte group (first byte high): a little-endian word has its
// bytes the other way round.
struct StoredWord {
    std::uint32_t value;
    std::uint32_t mask;
};
constexpr StoredWord stored(const Pattern& pattern) {
    const bool little = kArchitectures[pattern.architecture].littleEndian;
    return little ? StoredWord{__builtin_bswap32(pattern.value), __builtin_bswap32(pattern.mask)}
                  : StoredWord{pattern.value, pattern.mask};
}

// The 32-bit patterns as stored, and the byte patterns, with filters: which 16-bit values at the
// start and in the middle of a group may begin a 32-bit pattern (each pattern is keyed by a half
// its mask covers whole, not 0000 or FFFF where it can choose, since fill is common), and which
// byte values may begin a byte pattern.
struct Filters {
    std::vector<std::uint8_t> start = std::vector<std::uint8_t>(kHalfValues);
    std::vector<std::uint8_t> middle = std::vector<std::uint8_t>(kHalfValues);
    std::array<std::uint8_t, 256> firstByte{};
    std::vector<std::pair<std::uint8_t, StoredWord>> words; // index into kPatterns, stored form
    std::array<std::vector<std::uint8_t>, 256> byFirstByte; // byte patterns by first byte
    // A byte pattern's length up to its last byte that its mask covers, by index into kPatterns.
    std::array<std::uint8_t, kPatternCount> byteLength{};
    // Bit i: the stored halfword may begin (end) kSequences[i].
    std::vector<std::uint32_t> sequenceFirst = std::vector<std::uint32_t>(kHalfValues);
    std::vector<std::uint32_t> sequenceSecond = std::vector<std::uint32_t>(kHalfValues);

    Filters() {
        static_assert(kSequences.size() <= 32);
        for (std::size_t i = 0; i < kSequences.size(); ++i) {
            const Sequence& q = kSequences[i];
            const Architecture& arch = kArchitectures[q.architecture];
            for (std::uint32_t v = 0; v < kHalfValues; ++v) {
                if ((v & storedHalf(arch, q.firstMask)) == storedHalf(arch, q.firstValue)) {
                    sequenceFirst[v] |= 1U << i;
                }
                if ((v & storedHalf(arch, q.secondMask)) == storedHalf(arch, q.secondValue)) {
                    sequenceSecond[v] |= 1U << i;
                }
            }
        }
        for (std::size_t i = 0; i < kPatterns.size(); ++i) {
            const Pattern& p = kPatterns[i];
            const Unit unit = kArchitectures[p.architecture].unit;
            if (unit == Unit::Word) {
                const StoredWord s = stored(p);
                words.emplace_back(static_cast<std::uint8_t>(i), s);
                const std::uint32_t high = s.value >> 16;
                const bool highCovered = (s.mask >> 16) == kHalf;
                const bool lowCovered = (s.mask & kHalf) == kHalf;
                const bool highIsFill = high == 0 || high == kHalf;
                if (highCovered && (!highIsFill || !lowCovered)) {
                    start[high] = 1;
                } else {
                    middle[s.value & kHalf] = 1;
                }
            } else if (unit == Unit::Byte) {
                byFirstByte[p.value >> 24].push_back(static_cast<std::uint8_t>(i));
                firstByte[p.value >> 24] = 1;
                byteLength[i] = static_cast<std::uint8_t>(4 - std::countr_zero(p.mask) / 8);
            }
        }
    }
};
const Filters& filters() {
    static const Filters built;
    return built;
}

double poissonLlr(double k, double lambda) {
    if (k <= lambda || lambda <= 0) {
        return 0;
    }
    return k * std::log(k / lambda) - (k - lambda);
}

} // namespace

std::span<const Architecture> architectures() {
    return kArchitectures;
}

std::span<const Pattern> patterns() {
    return kPatterns;
}

std::span<const Sequence> sequences() {
    return kSequences;
}

CodeTally::CodeTally()
    : atGroupStart_(kHalfValues), atGroupMiddle_(kHalfValues), counts_(kPatterns.size()),
      sequenceCounts_(kSequences.size()), byteCounts_(256), pairCounts_(kHalfValues) {}

std::uint64_t CodeTally::halves(std::uint32_t value, std::uint32_t mask) const {
    if (mask == kHalf) {
        return atGroupStart_[value] + atGroupMiddle_[value];
    }
    std::uint64_t k = 0;
    for (std::uint32_t v = 0; v < kHalfValues; ++v) {
        if ((v & mask) == value) {
            k += atGroupStart_[v] + atGroupMiddle_[v];
        }
    }
    return k;
}

void CodeTally::add(std::span<const std::uint8_t> bytes) {
    const Filters& f = filters();
    const std::size_t groups = bytes.size() / 4;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t* p = bytes.data() + 4 * g;
        const std::uint32_t start = static_cast<std::uint32_t>(p[0]) << 8 | p[1];
        const std::uint32_t middle = static_cast<std::uint32_t>(p[2]) << 8 | p[3];
        ++atGroupStart_[start];
        ++atGroupMiddle_[middle];
        if (f.start[start] || f.middle[middle]) {
            const std::uint32_t word = start << 16 | middle;
            for (const auto& [i, s] : f.words) {
                counts_[i] += (word & s.mask) == s.value;
            }
        }
    }
    groups_ += groups;

    // Halfwords in stream order, for the sequences.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 2) {
        const std::uint32_t first = static_cast<std::uint32_t>(bytes[i]) << 8 | bytes[i + 1];
        if (f.sequenceFirst[first] == 0) {
            continue;
        }
        const std::uint32_t second = static_cast<std::uint32_t>(bytes[i + 2]) << 8 | bytes[i + 3];
        for (std::uint32_t m = f.sequenceFirst[first] & f.sequenceSecond[second]; m != 0;
             m &= m - 1) {
            ++sequenceCounts_[static_cast<std::size_t>(std::countr_zero(m))];
        }
    }

    // Fill, and the frequencies of the bytes and pairs between the fill runs.
    const std::size_t n = bytes.size();
    fillRuns_.clear();
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && bytes[j] == bytes[i]) {
            ++j;
        }
        if (j - i >= kFillRun) {
            fillRuns_.emplace_back(i, j);
        }
        i = j;
    }
    std::size_t from = 0; // the start of the bytes after the last fill run
    for (std::size_t r = 0; r <= fillRuns_.size(); ++r) {
        const std::size_t to = r < fillRuns_.size() ? fillRuns_[r].first : n;
        for (std::size_t i = from; i < to; ++i) {
            ++byteCounts_[bytes[i]];
        }
        for (std::size_t i = from; i + 1 < to; ++i) {
            ++pairCounts_[static_cast<std::size_t>(bytes[i]) << 8 | bytes[i + 1]];
        }
        contentBytes_ += to - from;
        contentPairs_ += to > from ? to - from - 1 : 0;
        from = r < fillRuns_.size() ? fillRuns_[r].second : n;
    }

    std::size_t run = 0; // the first fill run that ends after the byte looked at
    for (std::size_t i = 0; i < n; ++i) {
        if (!f.firstByte[bytes[i]]) {
            continue;
        }
        while (run < fillRuns_.size() && fillRuns_[run].second <= i) {
            ++run;
        }
        // The bytes from i on before the next fill.
        const std::size_t next = run < fillRuns_.size() ? fillRuns_[run].first : n;
        if (next <= i) {
            continue;
        }
        const std::size_t content = std::min<std::size_t>(next - i, 4);
        std::uint32_t window = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            window = window << 8 | (i + k < n ? bytes[i + k] : 0);
        }
        for (const std::uint8_t p : f.byFirstByte[bytes[i]]) {
            counts_[p] +=
                (window & kPatterns[p].mask) == kPatterns[p].value && content >= f.byteLength[p];
        }
    }
}

double CodeTally::byteShare(std::uint32_t value, std::uint32_t mask) const {
    if (contentBytes_ == 0) {
        return 0;
    }
    std::uint64_t n = 0;
    for (std::uint32_t b = 0; b < 256; ++b) {
        n += (b & mask) == value ? byteCounts_[b] : 0;
    }
    return static_cast<double>(n) / static_cast<double>(contentBytes_);
}

double CodeTally::byteNull(const Pattern& pattern) const {
    if (contentBytes_ == 0 || contentPairs_ == 0) {
        return 0;
    }
    const auto byteAt = [&pattern](int k) { return (pattern.value >> (24 - 8 * k)) & 0xFF; };
    const auto fixedAt = [&pattern](int k) { return ((pattern.mask >> (24 - 8 * k)) & 0xFF) != 0; };
    const auto share = [this](std::uint32_t b) {
        return static_cast<double>(byteCounts_[b]) / static_cast<double>(contentBytes_);
    };
    const auto pairShare = [this](std::uint32_t a, std::uint32_t b) {
        return static_cast<double>(pairCounts_[a << 8 | b]) / static_cast<double>(contentPairs_);
    };
    double chance = 1;
    for (int k = 0; k < 4;) {
        if (!fixedAt(k)) {
            ++k;
            continue;
        }
        int end = k;
        while (end < 4 && fixedAt(end)) {
            ++end;
        }
        if (end - k <= 2) {
            // One or two bytes: as often as their own frequencies put them side by side (the
            // pair's own frequency would be the count itself).
            for (int m = k; m < end; ++m) {
                chance *= share(byteAt(m));
            }
        } else {
            // Three or more: a chain of the image's own pairs.
            for (int m = k; m + 1 < end; ++m) {
                chance *= pairShare(byteAt(m), byteAt(m + 1));
                if (m > k) {
                    const double s = share(byteAt(m));
                    chance = s > 0 ? chance / s : 0;
                }
            }
        }
        k = end;
    }
    return static_cast<double>(contentBytes_) * chance;
}

CodeFinding CodeTally::best() const {
    CodeFinding best;
    for (std::size_t a = 0; a < kArchitectures.size(); ++a) {
        const Architecture& arch = kArchitectures[a];
        double total = 0;
        int strong = 0;
        std::uint32_t strongFamilies = 0; // a bit per family already counted
        CodeFinding finding{static_cast<int>(a), 0, {}};
        for (std::size_t i = 0; i < kPatterns.size(); ++i) {
            const Pattern& p = kPatterns[i];
            if (p.architecture != a) {
                continue;
            }
            std::uint64_t k = 0;
            double lambda = 0;
            if (arch.unit == Unit::Half) {
                // Every stored value that matches, at both halves of every group.
                const std::uint32_t value = storedHalf(arch, static_cast<std::uint16_t>(p.value));
                const std::uint32_t mask = storedHalf(arch, static_cast<std::uint16_t>(p.mask));
                k = halves(value, mask);
                const double units = 2.0 * static_cast<double>(groups_);
                lambda = arch.ownBytes ? units * byteShare(value >> 8, mask >> 8) *
                                             byteShare(value & 0xFF, mask & 0xFF)
                                       : units * std::exp2(-std::popcount(p.mask));
            } else if (arch.unit == Unit::Word) {
                k = counts_[i];
                lambda = static_cast<double>(groups_) * std::exp2(-std::popcount(p.mask));
            } else {
                k = counts_[i];
                lambda = byteNull(p);
            }
            const double llr = std::min(poissonLlr(static_cast<double>(k), lambda), kPatternCap);
            total += llr;
            if (llr > kStrongPattern) {
                const std::uint32_t family = p.family == 0 ? 0 : 1U << p.family;
                strong += (strongFamilies & family) == 0;
                strongFamilies |= family;
                finding.counts.emplace_back(p.name, k);
            }
        }
        // A sequence against chance: its halves side by side as often as their shares of the
        // halfwords that are not fill (0000, FFFF) would put them. Fill is left out since it
        // fills the masks of permissive halves without ever lying between instructions.
        const double fill = static_cast<double>(halves(0x0000, kHalf) + halves(kHalf, kHalf));
        const double content = 2.0 * static_cast<double>(groups_) - fill;
        for (std::size_t i = 0; i < kSequences.size() && content > 0; ++i) {
            const Sequence& q = kSequences[i];
            if (q.architecture != a) {
                continue;
            }
            const auto share = [&](std::uint16_t value, std::uint16_t mask) {
                const std::uint32_t v = storedHalf(arch, value);
                const std::uint32_t m = storedHalf(arch, mask);
                double n = static_cast<double>(halves(v, m));
                for (const std::uint32_t f : {0x0000U, kHalf}) {
                    n -= (f & m) == v ? static_cast<double>(halves(f, kHalf)) : 0.0;
                }
                return n / content;
            };
            const double chance =
                content * share(q.firstValue, q.firstMask) * share(q.secondValue, q.secondMask);
            const double lambda = std::max(chance, kMinSequenceNull);
            const std::uint64_t k = sequenceCounts_[i];
            const double llr =
                static_cast<double>(k) < kMinSequenceExcess * lambda
                    ? 0.0
                    : std::min(poissonLlr(static_cast<double>(k), lambda), kPatternCap);
            total += llr;
            if (llr > kStrongPattern) {
                ++strong;
                finding.counts.emplace_back(q.name, k);
            }
        }
        // An architecture weighed against the image's own bytes needs one finding more: its
        // words share their bytes with other 8-bit code's opcodes.
        const int needed = kMinStrongPatterns + (arch.ownBytes ? 1 : 0);
        if (strong >= needed && total > best.score) {
            finding.score = total;
            std::stable_sort(finding.counts.begin(), finding.counts.end(),
                             [](const auto& x, const auto& y) { return x.second > y.second; });
            best = std::move(finding);
        }
    }
    return best;
}

} // namespace morvane::ops::guess
