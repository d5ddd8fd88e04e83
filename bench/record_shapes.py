#!/usr/bin/env python3
"""Writes the record files that cost most per byte, for timing the record layer by hand:
sparse.hex (1 M one-byte records, a one-byte hole after each) and shuffled.hex (2 MiB of
16-byte records in random order, with shuffled.bin, the image they make).

    bench/record_shapes.py DIR
    time morvane-cli sum --algo crc32 DIR/sparse.hex
    time morvane-cli convert --to bin -o DIR/out.bin DIR/shuffled.hex   # cmp with shuffled.bin
    time srec_cat DIR/shuffled.hex -intel -o DIR/peer.bin -binary
"""
import os
import random
import sys


def intel_hex(records, path):
    lines = []
    upper = None
    for address, data in records:
        if address >> 16 != upper:
            upper = address >> 16
            fields = [2, 0, 0, 4, upper >> 8, upper & 0xFF]
            lines.append(':' + ''.join('%02X' % b for b in fields) + '%02X' % (-sum(fields) & 0xFF))
        fields = [len(data), (address >> 8) & 0xFF, address & 0xFF, 0] + list(data)
        lines.append(':' + ''.join('%02X' % b for b in fields) + '%02X' % (-sum(fields) & 0xFF))
    lines.append(':00000001FF')
    with open(path, 'w') as out:
        out.write('\n'.join(lines) + '\n')


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else '.'
    random.seed(1)
    intel_hex([(2 * i, bytes([random.randrange(256)])) for i in range(1 << 20)],
              os.path.join(folder, 'sparse.hex'))
    image = random.randbytes(2 << 20)
    records = [(a, image[a:a + 16]) for a in range(0, len(image), 16)]
    random.shuffle(records)
    intel_hex(records, os.path.join(folder, 'shuffled.hex'))
    with open(os.path.join(folder, 'shuffled.bin'), 'wb') as out:
        out.write(image)


if __name__ == '__main__':
    main()
