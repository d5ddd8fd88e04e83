#!/usr/bin/env python3
"""Writes rom.bin and its expected results, computed here independently of the C++ code.

Every result uses --begin 6 --end 1F: words 3 to 14, a block that starts at an odd word and
whose last 32-bit group at an even file offset would reach past its end.
"""
import struct

SRC = bytes([0x12, 0x34, 0x56, 0x78, 0x80, 0x01, 0x12, 0x34, 0x56, 0x78, 0xFF, 0x00,
             0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x12, 0x34, 0x56, 0x78,
             0xBE, 0xEF, 0x7F, 0xFF, 0x12, 0x34, 0x56, 0x78, 0xAA, 0x55, 0x01, 0x00])
FIRST, END = 0x6 >> 1, 0x1F >> 1
WORDS = list(struct.unpack('>%dH' % (len(SRC) // 2), SRC))


def write(name, words):
    with open(name, 'wb') as f:
        f.write(struct.pack('>%dH' % len(words), *words))


def per_word(name, fn):
    w = WORDS[:]
    for i in range(FIRST, END):
        w[i] = fn(w[i]) & 0xFFFF
    write(name, w)


def per_group(name, fn):
    w = WORDS[:]
    for g in range(FIRST, END - 1, 2):
        v = fn(w[g] << 16 | w[g + 1]) & 0xFFFFFFFF
        w[g], w[g + 1] = v >> 16, v & 0xFFFF
    write(name, w)


def main():
    with open('rom.bin', 'wb') as f:
        f.write(SRC)
    per_word('rom.bin.002', lambda v: v & 0x7FFF)                      # bit15 --clear
    per_group('rom.bin.101', lambda v: int.from_bytes(v.to_bytes(4, 'big'), 'little'))  # swap --long
    per_group('rom.bin.202', lambda v: -v)                             # negate --long
    b = bytearray(SRC)                                                 # reverse --byte
    b[2 * FIRST:2 * END] = b[2 * FIRST:2 * END][::-1]
    with open('rom.bin.300', 'wb') as f:
        f.write(bytes(b))
    per_word('rom.bin.401', lambda v: v ^ 0xA55A)                      # logic --xor --data A55A
    per_word('rom.bin.503', lambda v: v >> 5 | v << 11)                # shift --right --cyclic --bits 5
    w = WORDS[:]                                                       # replace --long
    for g in range(FIRST + (FIRST & 1), END - 1, 2):
        if (w[g], w[g + 1]) == (0x1234, 0x5678):
            w[g], w[g + 1] = 0xAABB, 0xCCDD
    write('rom.bin.601', w)


if __name__ == '__main__':
    main()
