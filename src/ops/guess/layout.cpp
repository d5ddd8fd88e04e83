// Layout clues. Each weight is about the log-likelihood ratio of the fixed bits against chance,
// discounted where values are correlated (vectors that all point at one handler).

#include "ops/guess/layout.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace morvane::ops::guess {
namespace {

constexpr double kElfScore = 30.0;            // 4 magic bytes and three small fields
constexpr double kN64Score = 22.0;            // the start word 80371240: 4 bytes
constexpr double kFirmwareVolumeScore = 22.0; // "_FVH": 4 bytes
constexpr double kX86ResetScore = 20.0; // EA .. .. 00 F0: 3 fixed bytes and a plausible offset
// A near or short jump back into the image (after at most two NOPs) to a first instruction
// that starts real-mode code: the opcode, the sign and about 22 of 256 first bytes, weighed
// as the Z80's start is; as much as the far jump when only padding (NOPs, 00, FF, INT3)
// follows it to the end.
constexpr double kX86NearResetScore = 12.0;
constexpr double kVectorScoreCap = 200.0; // one table must not hide contradicting evidence

// 68000: the initial stack pointer, then 63 vectors; a valid vector is an even address below
// 16 MiB past the table itself. Each is worth ln(2^9) by chance; halved for correlation. A word
// 00xx00yy is no vector: it is what every other byte zero gives (a chip's bytes interleaved
// with an empty one's), where nearly every word would pass.
constexpr std::size_t kM68kVectors = 63;
constexpr std::size_t kM68kMinValid = 40;
constexpr double kM68kPerVector = 3.1;
constexpr std::uint32_t kM68kTableEnd = 0x100;
constexpr std::uint32_t kEveryOtherByte = 0xFF00FF00;
constexpr std::uint32_t kPastFirst64K = 0x10000;
constexpr std::uint32_t kAllButSecondByte = 0xFF00FFFF; // 00xx0000
constexpr std::uint32_t kAllButThirdByte = 0xFFFF00FF;  // 0000xx00

// ARM exception vectors: 8 words, each a branch (B, condition "always") or LDR PC,[PC,#n].
constexpr std::size_t kArmVectors = 8;
constexpr std::size_t kArmMinValid = 6;
constexpr double kArmPerVector = 5.0;

// Cortex-M: stack pointer in SRAM, then Thumb (odd) handler addresses inside the image.
constexpr std::size_t kCortexVectors = 16;
constexpr std::size_t kCortexMinHandlers = 4;
constexpr double kCortexStackScore = 8.0;
constexpr double kCortexPerHandler = 4.0;
constexpr std::array<std::uint32_t, 3> kCortexCodeBases = {0x00000000, 0x08000000, 0x10000000};

// 6502: NMI, RESET and IRQ at the last 6 bytes, in the top half of the address space, with the
// reset code starting as 6502 reset code does.
constexpr std::size_t kM6502VectorBytes = 6;
constexpr double kM6502VectorScore = 3.0;
constexpr double kM6502OpcodeScore = 6.0;
// NMI or IRQ on a handler's usual first instruction (10 of 256 opcodes).
constexpr double kM6502HandlerScore = 3.0;

// Z80: DI, then JP nn, LD SP,nn or IM n.
constexpr double kZ80Score = 12.0;

// 8051: LJMP at 0 to start-up code (MOV SP,#; MOV R0,#; CLR A; CLR EA; MOV direct,#), weighed
// as the Z80's start; each interrupt vector (every 8 bytes from 3) that is an LJMP into the
// image adds a little.
constexpr double k8051StartScore = 12.0;
constexpr double k8051PerVector = 2.0;
constexpr std::size_t k8051Vectors = 5;

// AVR: the vectors as JMPs (0C 94, then a word address) or RJMPs (xx Cx) from 0, the first
// to start-up code that clears the zero register (EOR R1,R1) or interrupts (CLI).
constexpr std::size_t kAvrMinJumps = 4;
constexpr std::size_t kAvrMinRelativeJumps = 8;
constexpr std::size_t kAvrMaxVectors = 64;
constexpr double kAvrPerJump = 3.0;
constexpr double kAvrPerRelativeJump = 1.0;
constexpr double kAvrStartScore = 6.0;

// Erased space (FF, or 00) at the end of an image whose start is not erased: linkers place
// code and data from the start. Weak, below the cost of swapped halves, so on its own it turns
// a guess about the halves into an abstention rather than deciding it.
constexpr std::size_t kFillTail = 256;
constexpr std::size_t kFillHead = 16;
constexpr double kFillScore = 6.0;
// Erased space just before the middle of an image read whole, none at its end, and content
// at its start and after the middle: what code or data running past the middle shows with the
// halves swapped (its erased end now before the middle). A cost, so that it tells such a
// reading from its twin and raises no other; an image of two banks, the first padded and the
// second full to its last byte, shows it too and is read swapped unless its vectors, a reset
// jump or calls across the middle keep it.
constexpr double kSeamCost = 8.0;

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at + 3]) << 24 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 1]) << 8 | b[at];
}
unsigned le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<unsigned>(b[at + 1]) << 8 | b[at];
}

std::string hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

void elf(std::span<const std::uint8_t> head, std::vector<Clue>& clues) {
    constexpr std::array<std::uint8_t, 4> kMagic = {0x7F, 'E', 'L', 'F'};
    if (head.size() < 7 || !std::equal(kMagic.begin(), kMagic.end(), head.begin()) ||
        (head[4] != 1 && head[4] != 2) || (head[5] != 1 && head[5] != 2) || head[6] != 1) {
        return;
    }
    clues.push_back({kElfScore,
                     std::string("ELF header at 0 (") + (head[4] == 1 ? "32" : "64") + "-bit, " +
                         (head[5] == 1 ? "little" : "big") + "-endian)",
                     {},
                     "ELF"});
}

void n64Start(std::span<const std::uint8_t> head, std::vector<Clue>& clues) {
    constexpr std::array<std::uint8_t, 4> kStart = {0x80, 0x37, 0x12, 0x40};
    if (head.size() >= kStart.size() && std::equal(kStart.begin(), kStart.end(), head.begin())) {
        clues.push_back({kN64Score, "N64 start word 80371240 at 0", {}, "N64 start"});
    }
}

void firmwareVolume(std::span<const std::uint8_t> head, std::vector<Clue>& clues) {
    constexpr std::size_t kAt = 0x28;
    constexpr std::string_view kSignature = "_FVH";
    if (head.size() >= kAt + kSignature.size() &&
        std::equal(kSignature.begin(), kSignature.end(), head.begin() + kAt)) {
        clues.push_back({kFirmwareVolumeScore, "UEFI firmware volume (_FVH) at 0x28", {}, "UEFI"});
    }
}

// The first byte of the instruction a reset jump lands on: CLI, CLD, XOR, MOV (immediate, to or
// from a segment register, between registers), a jump, a CS: or operand-size prefix, or a
// two-byte opcode (WBINVD, LGDT).
bool startsRealModeCode(std::uint8_t op) {
    constexpr std::array<std::uint8_t, 14> kFirst = {0xFA, 0xFC, 0x31, 0x33, 0x66, 0x0F, 0x8C,
                                                     0x8E, 0xE9, 0xEB, 0xEA, 0x2E, 0x89, 0x8B};
    return (op >= 0xB8 && op <= 0xBF) ||
           std::find(kFirst.begin(), kFirst.end(), op) != kFirst.end();
}

// The x86 reset vector, 16 bytes from the end: JMP F000:xxxx (the BIOS's far jump), or a near
// or short jump back into the image after at most two NOPs (UEFI's, coreboot's, qboot's).
void x86Reset(std::span<const std::uint8_t> tail, std::vector<Clue>& clues) {
    constexpr std::size_t kFromEnd = 16;
    constexpr std::uint8_t kNop = 0x90;
    constexpr std::size_t kMaxNops = 2;
    if (tail.size() < kFromEnd) {
        return;
    }
    std::size_t at = tail.size() - kFromEnd;
    if (tail[at] == 0xEA && tail[at + 3] == 0x00 && tail[at + 4] == 0xF0) {
        clues.push_back({kX86ResetScore,
                         "x86 reset jump at end-16: JMP F000:" + hex(le16(tail, at + 1), 4),
                         {"x86"},
                         "x86 reset",
                         false,
                         true});
        return;
    }
    for (std::size_t nops = 0; nops < kMaxNops && tail[at] == kNop; ++nops) {
        ++at;
    }
    long displacement = 0;
    std::size_t next = 0;
    if (tail[at] == 0xE9) {
        displacement = static_cast<std::int16_t>(le16(tail, at + 1));
        next = at + 3;
    } else if (tail[at] == 0xEB) {
        displacement = static_cast<std::int8_t>(tail[at + 1]);
        next = at + 2;
    } else {
        return;
    }
    if (displacement >= 0 || static_cast<std::size_t>(-displacement) > next) {
        return;
    }
    const std::size_t target = next - static_cast<std::size_t>(-displacement);
    if (!startsRealModeCode(tail[target])) {
        return;
    }
    const bool padded = std::all_of(
        tail.begin() + static_cast<std::ptrdiff_t>(next), tail.end(), [](std::uint8_t b) {
            return b == kNop || b == 0x66 || b == 0x00 || b == 0xFF || b == 0xCC;
        });
    clues.push_back({padded ? kX86ResetScore : kX86NearResetScore,
                     "x86 reset jump at end-16: JMP back " + std::to_string(-displacement) +
                         " bytes to " + hex(tail[target], 2) + (padded ? ", then padding" : ""),
                     {"x86"},
                     "x86 reset",
                     false,
                     true});
}

void m68kVectors(std::span<const std::uint8_t> head, std::vector<Clue>& clues) {
    if (head.size() < 4 * (kM68kVectors + 1)) {
        return;
    }
    std::size_t valid = 0;
    std::size_t oneByteOnly = 0;
    for (std::size_t i = 1; i <= kM68kVectors; ++i) {
        const std::uint32_t v = be32(head, 4 * i);
        const bool interleavedZeros = (v & kEveryOtherByte) == 0 && v >= kPastFirst64K;
        const bool ok = (v >> 24) == 0 && (v & 1) == 0 && v >= kM68kTableEnd && !interleavedZeros;
        valid += ok;
        oneByteOnly += ok && ((v & kAllButSecondByte) == 0 || (v & kAllButThirdByte) == 0);
    }
    // Vectors that are mostly 0000xx00 or 00xx0000 are one byte in three zeros: what a table of
    // bytes (an 8051 jump table's every other byte) reads as, not a table of addresses.
    if (valid >= kM68kMinValid && 2 * oneByteOnly <= valid) {
        clues.push_back(
            {std::min(kVectorScoreCap, kM68kPerVector * static_cast<double>(valid)),
             "68000 vector table at 0: " + std::to_string(valid) + " of 63 vectors valid",
             {"68000"},
             "68000 vectors",
             false,
             true});
    }
}

void armVectors(std::span<const std::uint8_t> head, std::vector<Clue>& clues) {
    if (head.size() < 4 * kArmVectors) {
        return;
    }
    constexpr std::uint32_t kBranchMask = 0xFF000000;
    constexpr std::uint32_t kBranch = 0xEA000000;
    constexpr std::uint32_t kLoadPcMask = 0xFFFFF000;
    constexpr std::uint32_t kLoadPc = 0xE59FF000;
    const auto isBranch = [&head](std::size_t i) {
        return (le32(head, 4 * i) & kBranchMask) == kBranch;
    };
    std::size_t valid = 0;
    for (std::size_t i = 0; i < kArmVectors; ++i) {
        valid += isBranch(i) || (le32(head, 4 * i) & kLoadPcMask) == kLoadPc;
    }
    if (valid < kArmMinValid) {
        return;
    }
    // Branches that go on past the eighth word are a switch's table of branches, not the
    // exception vectors (after which come the handlers' code, or the addresses that LDR PC
    // loads).
    constexpr std::size_t kTableAfter = 2;
    if (head.size() >= 4 * (kArmVectors + kTableAfter) && isBranch(kArmVectors) &&
        isBranch(kArmVectors + 1)) {
        return;
    }
    clues.push_back({kArmPerVector * static_cast<double>(valid),
                     "ARM exception vectors at 0: " + std::to_string(valid) + " of 8 are branches",
                     {"ARM", "Thumb"},
                     "ARM vectors",
                     false,
                     true});
}

void cortexVectors(std::span<const std::uint8_t> head, std::uint64_t size,
                   std::vector<Clue>& clues) {
    if (head.size() < 4 * kCortexVectors) {
        return;
    }
    constexpr std::uint32_t kSramMask = 0xFFF00003;
    constexpr std::uint32_t kSram = 0x20000000;
    const std::uint32_t stack = le32(head, 0);
    const std::uint32_t reset = le32(head, 4);
    if ((stack & kSramMask) != kSram || (reset & 1) == 0) {
        return;
    }
    const auto base =
        std::find_if(kCortexCodeBases.begin(), kCortexCodeBases.end(),
                     [reset, size](std::uint32_t b) { return reset >= b && reset - b < size; });
    if (base == kCortexCodeBases.end()) {
        return;
    }
    std::size_t handlers = 0;
    for (std::size_t i = 1; i < kCortexVectors; ++i) {
        const std::uint32_t v = le32(head, 4 * i);
        if (v == 0) {
            continue;
        }
        if ((v & 1) == 0 || v < *base || v - *base >= size) {
            return; // a vector that is no handler: not a vector table
        }
        ++handlers;
    }
    if (handlers >= kCortexMinHandlers) {
        clues.push_back(
            {kCortexStackScore + kCortexPerHandler * static_cast<double>(handlers),
             "Cortex-M vector table at 0: stack " + hex(stack, 8) + ", reset " + hex(reset, 8),
             {"Thumb"},
             "Cortex-M vectors",
             false,
             true});
    }
}

void m6502Vectors(std::span<const std::uint8_t> tail, std::uint64_t size,
                  std::vector<Clue>& clues) {
    constexpr unsigned kTopHalf = 0x8000;
    constexpr unsigned kAddressSpace = 0x10000;
    constexpr unsigned kFill = 0xFFFF;
    if (tail.size() < kM6502VectorBytes) {
        return;
    }
    const std::size_t at = tail.size() - kM6502VectorBytes;
    const unsigned reset = le16(tail, at + 2);
    for (std::size_t i = 0; i < 3; ++i) {
        const unsigned v = le16(tail, at + 2 * i);
        if (v < kTopHalf || v == kFill) {
            return;
        }
    }
    // The last bank ends at the top of the address space.
    const std::uint64_t fromEnd = kAddressSpace - reset;
    if (fromEnd > size || fromEnd > tail.size()) {
        return;
    }
    const std::uint8_t first = tail[tail.size() - fromEnd];
    constexpr std::array<std::uint8_t, 3> kResetOpcodes = {0x78, 0xD8, 0x18}; // SEI, CLD, CLC
    if (std::find(kResetOpcodes.begin(), kResetOpcodes.end(), first) == kResetOpcodes.end()) {
        return;
    }
    // NMI and IRQ that land on the first instruction of a handler inside the image.
    double score = kM6502VectorScore + kM6502OpcodeScore;
    constexpr std::array<std::uint8_t, 10> kHandlerOpcodes = {
        0x48, 0x08, 0x78, 0xD8, 0x40, 0x4C, 0x6C, 0x8A, 0x98, 0x2C}; // PHA PHP SEI CLD RTI JMP ...
    std::size_t handlers = 0;
    for (const std::size_t vector : {std::size_t{0}, std::size_t{4}}) {
        const std::uint64_t back = kAddressSpace - le16(tail, at + vector);
        if (back <= size && back <= tail.size() &&
            std::find(kHandlerOpcodes.begin(), kHandlerOpcodes.end(), tail[tail.size() - back]) !=
                kHandlerOpcodes.end()) {
            score += kM6502HandlerScore;
            ++handlers;
        }
    }
    clues.push_back({score,
                     "6502 vectors at end-6: reset $" + hex(reset, 4) + " starting with " +
                         (first == 0x78   ? "SEI"
                          : first == 0xD8 ? "CLD"
                                          : "CLC") +
                         (handlers > 0 ? ", " + std::to_string(handlers) + " handlers" : ""),
                     {"6502"},
                     "6502 vectors",
                     false,
                     true});
}

void z80Start(std::span<const std::uint8_t> head, std::uint64_t size, std::vector<Clue>& clues) {
    if (head.size() < 4 || head[0] != 0xF3) {
        return;
    }
    const unsigned target = le16(head, 2);
    const bool jump = head[1] == 0xC3 && target >= 4 && target < size;
    const bool stack = head[1] == 0x31;
    const bool mode = head[1] == 0xED && (head[2] == 0x46 || head[2] == 0x56 || head[2] == 0x5E);
    if (jump || stack || mode) {
        clues.push_back(
            {kZ80Score,
             std::string("Z80 start at 0: DI, then ") + (jump    ? "JP $" + hex(target, 4)
                                                         : stack ? "LD SP,$" + hex(target, 4)
                                                                 : "IM"),
             {"Z80"},
             "Z80 start",
             false,
             true});
    }
}

void i8051Start(std::span<const std::uint8_t> head, std::uint64_t size, std::vector<Clue>& clues) {
    constexpr std::uint8_t kLjmp = 0x02;
    if (head.size() < 3 + 8 * k8051Vectors || head[0] != kLjmp) {
        return;
    }
    const auto target = [&head](std::size_t at) {
        return static_cast<std::size_t>(head[at + 1]) << 8 | head[at + 2];
    };
    const std::size_t reset = target(0);
    if (reset < 3 || reset >= size || reset + 2 > head.size()) {
        return;
    }
    const std::uint8_t op = head[reset];
    const std::uint8_t operand = head[reset + 1];
    constexpr std::uint8_t kSp = 0x81;
    constexpr std::uint8_t kEa = 0xAF;
    const bool startUp = (op == 0x75 && operand == kSp) || op == 0x78 || op == 0x79 || op == 0xE4 ||
                         (op == 0xC2 && operand == kEa) || op == 0x75;
    if (!startUp) {
        return;
    }
    std::size_t vectors = 0;
    for (std::size_t i = 0; i < k8051Vectors; ++i) {
        const std::size_t at = 3 + 8 * i;
        vectors += head[at] == kLjmp && target(at) >= 3 && target(at) < size;
    }
    clues.push_back({k8051StartScore + k8051PerVector * static_cast<double>(vectors),
                     "8051 start at 0: LJMP $" + hex(reset, 4) + " to " + hex(op, 2) + " " +
                         hex(operand, 2) + ", " + std::to_string(vectors) +
                         " interrupt vectors jump into the image",
                     {"8051"},
                     "8051 start",
                     false,
                     true});
}

void avrVectors(std::span<const std::uint8_t> head, std::uint64_t size, std::vector<Clue>& clues) {
    // JMP k: 940C | k's high bits, then k's low 16 bits (a word address).
    const auto jumpTarget = [&head](std::size_t at) -> std::uint64_t {
        return 2 * static_cast<std::uint64_t>(le16(head, at + 2));
    };
    const auto isJump = [&head](std::size_t at) {
        return (le16(head, at) & 0xFE0E) == 0x940C && (le16(head, at) & 0x01F1) == 0;
    };
    std::size_t jumps = 0;
    while (jumps < kAvrMaxVectors && 4 * jumps + 4 <= head.size() && isJump(4 * jumps) &&
           jumpTarget(4 * jumps) < size) {
        ++jumps;
    }
    std::size_t relative = 0;
    std::uint64_t reset = 0;
    if (jumps >= kAvrMinJumps) {
        reset = jumpTarget(0);
    } else {
        // RJMP k: Cxxx, a 12-bit signed word displacement from the next word; vectors jump
        // forward, past the table.
        while (relative < kAvrMaxVectors && 2 * relative + 2 <= head.size() &&
               (le16(head, 2 * relative) & 0xF000) == 0xC000) {
            const unsigned k = le16(head, 2 * relative) & 0x0FFF;
            if (k >= 0x800) {
                break;
            }
            ++relative;
        }
        if (relative < kAvrMinRelativeJumps) {
            return;
        }
        reset = 2 * ((le16(head, 0) & 0x0FFF) + 1);
    }
    const bool startUp = reset + 2 <= head.size() && reset + 2 <= size &&
                         (le16(head, reset) == 0x2411 || le16(head, reset) == 0x94F8);
    const double score =
        (jumps >= kAvrMinJumps ? kAvrPerJump * static_cast<double>(jumps)
                               : kAvrPerRelativeJump * static_cast<double>(relative)) +
        (startUp ? kAvrStartScore : 0.0);
    clues.push_back({std::min(kVectorScoreCap, score),
                     "AVR vectors at 0: " +
                         (jumps >= kAvrMinJumps ? std::to_string(jumps) + " JMPs"
                                                : std::to_string(relative) + " RJMPs") +
                         (startUp ? ", reset to start-up code" : ""),
                     {"AVR"},
                     "AVR vectors",
                     false,
                     true});
}

bool allEqual(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [&bytes](std::uint8_t b) { return b == bytes[0]; });
}

bool isErased(std::span<const std::uint8_t> bytes) {
    return (bytes[0] == 0xFF || bytes[0] == 0x00) && allEqual(bytes);
}

void erasedEnd(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail,
               std::vector<Clue>& clues) {
    if (head.size() < kFillHead || tail.size() < kFillTail) {
        return;
    }
    const auto end = tail.last(kFillTail);
    if (isErased(end) && !allEqual(head.first(kFillHead))) {
        clues.push_back({kFillScore,
                         std::string("erased space (") + (end[0] ? "FF" : "00") +
                             ") at the end, not at the start",
                         {},
                         "erased end",
                         true});
    }
}

void seamAtTheMiddle(std::span<const std::uint8_t> whole, std::vector<Clue>& clues) {
    const std::size_t middle = whole.size() / 2;
    if (middle < kFillTail || isErased(whole.last(kFillTail)) || allEqual(whole.first(kFillHead)) ||
        allEqual(whole.subspan(middle, kFillHead))) {
        return;
    }
    const auto beforeMiddle = whole.subspan(middle - kFillTail, kFillTail);
    if (isErased(beforeMiddle)) {
        clues.push_back({-kSeamCost,
                         std::string("erased space (") + (beforeMiddle[0] ? "FF" : "00") +
                             ") just before the middle and none at the end",
                         {},
                         "seam",
                         true});
    }
}

} // namespace

std::vector<Clue> layoutClues(std::span<const std::uint8_t> head,
                              std::span<const std::uint8_t> tail, std::uint64_t size) {
    std::vector<Clue> clues;
    elf(head, clues);
    n64Start(head, clues);
    firmwareVolume(head, clues);
    x86Reset(tail, clues);
    m68kVectors(head, clues);
    armVectors(head, clues);
    cortexVectors(head, size, clues);
    m6502Vectors(tail, size, clues);
    z80Start(head, size, clues);
    i8051Start(head, size, clues);
    avrVectors(head, size, clues);
    erasedEnd(head, tail, clues);
    if (head.size() == size) {
        seamAtTheMiddle(head, clues);
    }
    return clues;
}

} // namespace morvane::ops::guess
