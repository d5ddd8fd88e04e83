#pragma once

// Synthetic images for the byte-order guess's tests, made by the tests themselves: a ROM with a
// 68000 vector table, code and messages, and an ARM one with code and messages.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace morvane::testing_support {

inline constexpr std::string_view kGuessMessages[] = {
    "Please wait while the system starts",
    "Insert disk 2 and press any key",
    "Copyright 1991 by the developers of this machine",
    "Memory test passed, checking the drives",
    "Press START to begin a new game",
    "Error: the cartridge is not inserted correctly",
    "Select a file to load from the list below",
    "Thank you for playing, see you next time",
};

// Appends a value's bytes, most significant first.
inline void putBig(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}
inline void putLittle(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Code of a 68000 function: a frame, a few moves and calls, a return.
inline void m68kFunction(std::vector<std::uint8_t>& out, std::mt19937& random) {
    putBig(out, 0x4E56, 2); // LINK A6,#-n
    putBig(out, 0x10000 - 8 * (random() % 8 + 1), 2);
    putBig(out, 0x48E7, 2); // MOVEM.L regs,-(SP)
    putBig(out, 0x3F3E, 2);
    for (unsigned i = random() % 6 + 2; i > 0; --i) {
        putBig(out, 0x2000 | (random() % 0x0FFF), 2); // MOVE.L
        putBig(out, 0x4EB9, 2);                       // JSR abs.l
        putBig(out, 0x00000400 + 2 * (random() % 0x4000), 4);
    }
    putBig(out, 0x4CDF, 2); // MOVEM.L (SP)+,regs
    putBig(out, 0x7CFC, 2);
    putBig(out, 0x4E5E, 2); // UNLK A6
    putBig(out, 0x4E75, 2); // RTS
}

// Code of an ARM function, stored little-endian: push, loads, calls, pop.
inline void armFunction(std::vector<std::uint8_t>& out, std::mt19937& random) {
    putLittle(out, 0xE92D4000 | (random() % 0x100) << 4, 4); // PUSH {..., LR}
    for (unsigned i = random() % 6 + 2; i > 0; --i) {
        putLittle(out, 0xE59F0000 | (random() % 8) << 12 | (random() % 0x100), 4); // LDR rX,[PC]
        putLittle(out, 0xEB000000 | (random() % 0x10000), 4);                      // BL
    }
    putLittle(out, 0xE3A00000, 4);                           // MOV R0,#0
    putLittle(out, 0xE8BD8000 | (random() % 0x100) << 4, 4); // POP {..., PC}
    putLittle(out, 0xE12FFF1E, 4);                           // BX LR
}

// 68000 code over the first three quarters, erased (FF) after, and nothing else (no vector
// table, no messages): only the order of its instruction words tells it from itself with the
// halves of each 4-byte group swapped.
inline std::vector<std::uint8_t> m68kCodeOnly(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out;
    while (out.size() < size / 4 * 3) {
        m68kFunction(out, random);
    }
    out.resize(size, 0xFF);
    return out;
}

// ARM functions of 64 bytes filling the image, each calling others anywhere in it by BL, and
// nothing else: only the calls from one half into the other tell which half comes first.
inline std::vector<std::uint8_t> armCallingCode(std::size_t size, unsigned seed) {
    constexpr std::size_t kFunction = 64;
    const std::size_t functions = size / kFunction;
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out;
    for (std::size_t f = 0; f < functions; ++f) {
        putLittle(out, 0xE92D4010, 4); // PUSH {R4, LR}
        for (int i = 0; i < 6; ++i) {
            putLittle(out, 0xE59F0000 | (random() % 8) << 12 | (random() % 0x100), 4); // LDR
            const std::size_t callee = random() % functions;
            const auto words = static_cast<std::int64_t>(callee * kFunction) -
                               static_cast<std::int64_t>(out.size() + 8);
            putLittle(out, 0xEB000000 | static_cast<std::uint32_t>(words / 4 & 0xFFFFFF), 4);
        }
        putLittle(out, 0xE3A00000, 4); // MOV R0,#0
        putLittle(out, 0xE8BD8010, 4); // POP {R4, PC}
        while (out.size() % kFunction != 0) {
            putLittle(out, 0xE1A00000, 4); // NOP
        }
    }
    out.resize(size, 0xFF);
    return out;
}

// Little-endian SH functions over the first three quarters, erased (FF) after, and nothing else:
// each saves PR, loads constants and a callee's address from its literal pool by mov.l
// @(disp,PC), calls, restores PR and returns; the pool after it holds small constants 0000xxxx.
// Word by word it is SH code in either byte order; only its literals tell which.
// What the pools hold: small constants; the high words of doubles from 1 to 2^16 (low half
// zero); or, for the first load of each call, one large constant (7E000000) in every pool.
enum class ShLiterals { Small, Doubles, RepeatedLarge };

inline std::vector<std::uint8_t> shCodeWithLiterals(std::size_t size, unsigned seed,
                                                    ShLiterals literals = ShLiterals::Small) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out;
    while (out.size() < size / 4 * 3) {
        std::vector<std::size_t> loads; // offsets of the mov.l instructions, in pool order
        putLittle(out, 0x4F22, 2);      // sts.l pr,@-r15
        for (unsigned i = random() % 4 + 2; i > 0; --i) {
            loads.push_back(out.size());
            putLittle(out, 0xD400 | (random() % 4) << 8, 2); // mov.l @(disp,pc),r4..r7
            loads.push_back(out.size());
            putLittle(out, 0xD100, 2); // mov.l @(disp,pc),r1
            putLittle(out, 0x410B, 2); // jsr @r1
            putLittle(out, 0x0009, 2); // nop
        }
        putLittle(out, 0x4F26, 2); // lds.l @r15+,pr
        putLittle(out, 0x000B, 2); // rts
        putLittle(out, 0x0009, 2); // nop
        if (out.size() % 4 != 0) {
            putLittle(out, 0x0009, 2);
        }
        for (std::size_t i = 0; i < loads.size(); ++i) {
            const std::size_t at = loads[i];
            const std::size_t disp = (out.size() - (at & ~std::size_t{3}) - 4) / 4;
            out[at] = static_cast<std::uint8_t>(disp);
            const std::uint32_t small = 0x100 + random() % 0xFE00;
            putLittle(out,
                      literals == ShLiterals::Doubles ? (0x3FF0 + random() % 0xF1) << 16
                      : literals == ShLiterals::RepeatedLarge && i % 2 == 0 ? 0x7E000000
                                                                            : small,
                      4);
        }
    }
    out.resize(size, 0xFF);
    return out;
}

// 6502 loops through pointers over the first three quarters, erased (FF) after: copy (LDY #0;
// LDA (zp),Y; STA (zp),Y; INY; BNE) and clear (LDA #0; LDY #0; STA (zp),Y; INY; BNE) with RTS,
// a few INX between at random so that they lie at every offset.
inline std::vector<std::uint8_t> m6502PointerCode(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out;
    const auto zeroPage = [&random] {
        return static_cast<std::uint8_t>(0x20 + 2 * (random() % 16));
    };
    while (out.size() < size / 4 * 3) {
        for (unsigned i = random() % 4; i > 0; --i) {
            out.push_back(0xE8); // INX
        }
        out.insert(out.end(), {0xA0, 0x00, 0xB1, zeroPage(), 0x91, zeroPage(), 0xC8, 0xD0, 0xF9});
        out.insert(out.end(), {0xA9, 0x00, 0xA0, 0x00, 0x91, zeroPage(), 0xC8, 0xD0, 0xFB, 0x60});
    }
    out.resize(size, 0xFF);
    return out;
}

enum class SyntheticCode { M68k, Arm, None };

// An image of `size` bytes: a 68000 vector table (with 68000 code) or none, functions and
// messages in turn over the first `used` share of it, the rest erased (FF).
inline std::vector<std::uint8_t> syntheticRom(std::size_t size, SyntheticCode code, unsigned seed,
                                              double used = 0.75) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out;
    if (code == SyntheticCode::M68k) {
        putBig(out, 0x00FFFE00, 4);
        for (int i = 1; i < 64; ++i) {
            putBig(out, 0x00000400 + 0x20 * (i % 9), 4);
        }
    }
    std::size_t message = 0;
    while (out.size() < static_cast<std::size_t>(used * static_cast<double>(size))) {
        if (code == SyntheticCode::M68k) {
            m68kFunction(out, random);
        } else if (code == SyntheticCode::Arm) {
            armFunction(out, random);
        } else {
            for (unsigned i = random() % 64; i > 0; --i) {
                out.push_back(static_cast<std::uint8_t>(random() % 16));
            }
        }
        const std::string_view text = kGuessMessages[message++ % std::size(kGuessMessages)];
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
        while (out.size() % 4 != 0) {
            out.push_back(0);
        }
    }
    out.resize(size, 0xFF);
    return out;
}

} // namespace morvane::testing_support
