#!/usr/bin/env bash
# Writes hex/: 40 bytes 00..27 at five bases, as objcopy and srec_cat write them in Intel HEX and
# S-records. The record tests compare the encoder's output with these files, and with the tools'
# own output where they are installed.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(40)))' >"$work/s.bin"
for base in 0 FFF8 12340 123456 1000000; do
    (cd "$work" &&
        objcopy -I binary -O ihex --change-addresses "0x$base" s.bin out.hex &&
        objcopy -I binary -O srec --change-addresses "0x$base" s.bin out.srec)
    cp "$work/out.hex" "hex/objcopy-$base.hex"
    cp "$work/out.srec" "hex/objcopy-$base.srec"
    srec_cat "$work/s.bin" -binary -offset "0x$base" -o - -intel >"hex/srec_cat-$base.hex"
    srec_cat "$work/s.bin" -binary -offset "0x$base" -o - -motorola >"hex/srec_cat-$base.srec"
done
