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

// A UTF-16LE string as a USB string descriptor holds it: its length, type 3, the characters.
inline void putUsbString(std::vector<std::uint8_t>& out, std::string_view text) {
    out.push_back(static_cast<std::uint8_t>(2 + 2 * text.size()));
    out.push_back(0x03);
    for (const char c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0x00);
    }
}

// 8051 firmware of a USB controller: LJMP to start-up code (MOV SP,#) at 0, interrupt vectors
// that jump to handlers (PUSH ACC ... POP ACC; RETI), functions that reach external RAM
// (MOV DPTR,#; MOVX), code memory (CLR A; MOVC) and the stack (MOV A,SP; ADD A,#; MOV SP,A),
// and its USB strings in UTF-16; erased (FF) after `used` of the image.
inline std::vector<std::uint8_t> m8051Firmware(std::size_t size, unsigned seed,
                                               double used = 0.75) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out(0x40, 0x00);
    const auto ljmp = [&out](std::size_t at, unsigned target) {
        out[at] = 0x02;
        out[at + 1] = static_cast<std::uint8_t>(target >> 8);
        out[at + 2] = static_cast<std::uint8_t>(target);
    };
    ljmp(0x00, 0x40);
    ljmp(0x03, 0x50);
    ljmp(0x0B, 0x58);
    out.insert(out.end(), {0x75, 0x81, 0x2F, 0x12, 0x00, 0x60, 0x80, 0xFE}); // start-up
    out.resize(0x50, 0x00);
    for (int handler = 0; handler < 2; ++handler) {
        out.insert(out.end(), {0xC0, 0xE0, 0x05, 0x30, 0xD0, 0xE0, 0x32, 0x00}); // ISR
    }
    std::size_t message = 0;
    while (out.size() < static_cast<std::size_t>(used * static_cast<double>(size))) {
        const auto low = [&random] { return static_cast<std::uint8_t>(random()); };
        out.insert(out.end(), {0xE5, 0x81, 0x24, 0x04, 0xF5, 0x81}); // a frame of 4 bytes
        for (unsigned i = random() % 5 + 2; i > 0; --i) {
            out.insert(out.end(), {0x90, 0xE6, low(), 0xE0, 0xFF});        // MOVX A,@DPTR
            out.insert(out.end(), {0x90, 0xE6, low(), 0x74, low(), 0xF0}); // MOVX @DPTR,A
            out.insert(out.end(), {0xE5, 0x82, 0x24, low(), 0xF5, 0x82, 0xE4, 0x93, 0xA3, 0xE0});
            out.insert(out.end(), {0x12, 0x01, low()}); // LCALL
        }
        out.insert(out.end(), {0xE5, 0x81, 0x24, 0xFC, 0xF5, 0x81, 0x22}); // frame off, RET
        if (random() % 4 == 0) {
            putUsbString(out, kGuessMessages[message++ % std::size(kGuessMessages)]);
        }
    }
    out.resize(size, 0xFF);
    return out;
}

// AVR firmware as gcc links it: 26 JMPs from 0 (the first to start-up code, EOR R1,R1), then
// functions with a frame (PUSH R28/R29, IN from SP), calls and returns; erased after 3/4.
inline std::vector<std::uint8_t> avrFirmware(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out;
    constexpr unsigned kVectors = 26;
    constexpr unsigned kStart = 4 * kVectors;
    for (unsigned i = 0; i < kVectors; ++i) {
        putLittle(out, 0x940C, 2);
        putLittle(out, i == 0 ? kStart / 2 : kStart / 2 + 8, 2);
    }
    for (const unsigned word : {0x2411U, 0xBE1FU, 0xEFCFU, 0xE0D8U, 0xBFDEU, 0xBFCDU, 0x940EU,
                                0x0100U, 0x940CU, 0x0000U}) {
        putLittle(out, word, 2);
    }
    while (out.size() < size / 4 * 3) {
        for (const unsigned word : {0x93CFU, 0x93DFU, 0xB7CDU, 0xB7DEU}) {
            putLittle(out, word, 2); // PUSH R28, PUSH R29, IN R28,SPL, IN R29,SPH
        }
        for (unsigned i = random() % 6 + 2; i > 0; --i) {
            putLittle(out, 0xE080 | (random() % 16) << 8 | (random() % 16), 2); // LDI R24,K
            putLittle(out, 0x940E, 2);                                          // CALL
            putLittle(out, 0x0100 + random() % 0x1000, 2);
            putLittle(out, 0x8380 | (random() % 8), 2); // STD Y+q,R24
        }
        for (const unsigned word : {0x91DFU, 0x91CFU, 0x9508U}) {
            putLittle(out, word, 2); // POP R29, POP R28, RET
        }
    }
    out.resize(size, 0xFF);
    return out;
}

// 6502 code of two banks: each bank's first three quarters the pointer loops (with SEI, CLD at
// the start of the second), the rest erased, and the vectors at the end of the second, its
// reset at the second bank's start.
inline std::vector<std::uint8_t> m6502TwoBanks(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> out = m6502PointerCode(size / 2, seed);
    std::vector<std::uint8_t> high = m6502PointerCode(size / 2, seed + 1);
    high[0] = 0x78; // SEI
    high[1] = 0xD8; // CLD
    const unsigned start = 0x10000 - static_cast<unsigned>(size / 2);
    for (std::size_t i = 0; i < 3; ++i) {
        high[high.size() - 6 + 2 * i] = static_cast<std::uint8_t>(start);
        high[high.size() - 5 + 2 * i] = static_cast<std::uint8_t>(start >> 8);
    }
    out.insert(out.end(), high.begin(), high.end());
    return out;
}

// Z80 functions as sdcc compiles them, their frames on IX (PUSH IX; LD IX,#0; ADD IX,SP ...
// LD SP,IX; POP IX; RET) and their locals reached through it (LD A,(IX+d), LD (IX+d),A), with
// calls and HL's arithmetic between; erased (FF) after 3/4.
inline std::vector<std::uint8_t> z80Frames(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out;
    const auto byte = [&random] { return static_cast<std::uint8_t>(random()); };
    while (out.size() < size / 4 * 3) {
        out.insert(out.end(), {0xDD, 0xE5, 0xDD, 0x21, 0x00, 0x00, 0xDD, 0x39});
        for (unsigned i = random() % 6 + 2; i > 0; --i) {
            out.insert(out.end(), {0xDD, 0x7E, byte(), 0xDD, 0x77, byte(), 0xCD, byte(), 0x01});
            // PUSH HL; LD HL,#; ADD HL,SP; POP HL, and an ED-prefixed SBC HL,DE: the bytes of
            // the frame's pairs are common on their own.
            out.insert(out.end(), {0xE5, 0x21, byte(), 0x00, 0x39, 0xE1, 0xED, 0x52, 0xDD, 0x21});
        }
        out.insert(out.end(), {0xDD, 0xF9, 0xDD, 0xE1, 0xC9});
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
