#!/usr/bin/env bash
# Evaluates the byte-order guess by hand (not in CI; about 4 minutes from an empty cache):
#   scripts/guess-eval.sh [BUILD_DIR]
# Builds the evaluation set in a temporary folder and prints, per set, coverage (answered /
# cases), precision (right / answered) and the confusion of every candidate transform, as
# Markdown (docs/guess.md holds the last results):
#   - firmware: tuning, the firmware in Debian's qemu-system-data; held-out, one file per
#     program of other Debian firmware packages (SeaBIOS, iPXE, UEFI, U-Boot), and x86 boot
#     programs (memtest86+, SYSLINUX, GRUB), never looked at while tuning;
#   - code: synthetic ROMs of code compiled here (68000, SH-4, ARM, Thumb, MIPS both ways,
#     PowerPC, Z80, 6502, 8051, AVR) from two pools of C sources, each split by source file into
#     tuning (two thirds) and held-out (one third): short sources (small ROMs, and one ROM per
#     part) and the sources of five libraries taken as Debian source packages (ROMs of 16 KiB of
#     code or more), and the 8-bit kinds' code with its vectors and a jump table;
#   - mirrored dumps: the firmware up to 8 MiB and the ROMs of 16 KiB of code or more twice
#     over, each in its part (an answer with the truth's bytes is right);
#   - headers: one image per console header of the checksum rules (Genesis, SNES, Kickstart,
#     x86 option ROM with valid checksums; N64 by its start word), made by the program;
#   - controls: random bytes, a gzip file, all-FF and all-00, which must abstain.
# Compiled code and the library sources are cached in ~/.cache/morvane-guess-eval between runs.
# Each right image is scrambled by the inverse of each candidate transform and must come back.
# Installs what it needs (the firmware, the cross compilers, a deb-src entry for apt-get source)
# with the project's package steps.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-guess-eval}

scripts/need-packages.sh qemu-system-data seabios ipxe-qemu ovmf u-boot-qemu qemu-efi-aarch64 \
    qemu-efi-arm memtest86+ isolinux syslinux-common grub-pc-bin gcc-m68k-linux-gnu gcc-sh4-linux-gnu \
    gcc-arm-linux-gnueabi gcc-mips-linux-gnu gcc-powerpc-linux-gnu sdcc cc65 gcc-avr avr-libc \
    binutils-avr zlib1g-dev nettle-dev gzip
if [[ ! -x $build/bench/morvane_guess_eval ]]; then
    cmake -S . -B "$build" -G Ninja -DMORVANE_BUILD_APP=OFF -DMORVANE_BUILD_TESTS=OFF \
        -DMORVANE_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target morvane_guess_eval -j2 >/dev/null
eval_program=$build/bench/morvane_guess_eval

# MORVANE_GUESS_EVAL_KEEP=DIR builds the set in DIR and keeps it (list.tsv and the images), so
# that single cases can be looked at with `morvane_guess_eval --show ID FILE`.
if [[ -n ${MORVANE_GUESS_EVAL_KEEP:-} ]]; then
    work=$MORVANE_GUESS_EVAL_KEEP
    rm -rf "$work"
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
list=$work/list.tsv

# --- Firmware: tuning only -------------------------------------------------------------------
for f in /usr/share/qemu/*; do
    [[ -f $f && $(stat -c %s "$f") -ge 4096 ]] || continue
    case $f in *.dtb | *.elf) continue ;; esac # a device tree is no firmware; the ELF repeats .bin
    printf 'firmware (tuning)\tall\t%s\n' "$f" >>"$list"
done

# --- Firmware: held-out ---------------------------------------------------------------------
# Other firmware Debian ships, one file per program: BIOS and VGA BIOS (x86), network boot ROMs
# (x86 and EFI), UEFI for x86, AArch64 and ARM, and U-Boot for MIPS (little-endian, 32 and 64
# bits), PowerPC, RISC-V, ARM, AArch64 and x86. None of it was looked at while tuning.
for f in /usr/share/seabios/bios-256k.bin /usr/share/seabios/vgabios-stdvga.bin \
    /usr/lib/ipxe/qemu/pxe-e1000.rom /usr/lib/ipxe/qemu/efi-virtio.rom \
    /usr/share/OVMF/OVMF_CODE_4M.fd /usr/share/qemu-efi-aarch64/QEMU_EFI.fd \
    /usr/share/AAVMF/AAVMF32_CODE.fd /usr/lib/u-boot/{maltael,malta64el,qemu-ppce500}/u-boot.bin \
    /usr/lib/u-boot/{qemu-riscv64,qemu_arm,qemu_arm64}/u-boot.bin /usr/lib/u-boot/qemu-x86/u-boot.rom; do
    printf 'firmware (held-out)\tall\t%s\n' "$f" >>"$list"
done
# x86 boot programs, held out the same way: memtest86+, ISOLINUX, SYSLINUX's memdisk and two of
# its modules, GRUB's kernel and its Linux boot header.
for f in /boot/memtest86+x64.bin /boot/memtest86+ia32.efi /usr/lib/ISOLINUX/isolinux.bin \
    /usr/lib/syslinux/memdisk /usr/lib/syslinux/modules/bios/{ldlinux,hdt}.c32 \
    /usr/lib/grub/i386-pc/{kernel,lnxboot}.img; do
    printf 'boot code (held-out)\tall\t%s\n' "$f" >>"$list"
done

# --- Compiled code -----------------------------------------------------------------------------
cache=${XDG_CACHE_HOME:-$HOME/.cache}/morvane-guess-eval

# Two pools of C sources that Debian ships, each in a fixed order:
#   - pool: short sources (the sdcc library, zlib's and nettle's examples), grouped into small ROMs;
#   - lib_pool: the sources of a few libraries taken as source packages (Lua, LZ4, bzip2, cJSON,
#     libyaml: interpreters, compressors, parsers), grouped into ROMs of 16 KiB of code or more.
pool=()
for f in /usr/share/sdcc/lib/src/*.c /usr/share/doc/zlib1g-dev/examples/*.c \
    /usr/share/doc/nettle-dev/examples/*.c; do
    pool+=("$f")
done
lib_packages=(lua5.4 lz4 bzip2 cjson libyaml)
libsrc=$cache/sources
if [[ ! -e $libsrc/.complete ]]; then
    scripts/need-packages.sh dpkg-dev
    scripts/need-deb-src.sh
    rm -rf "$libsrc"
    mkdir -p "$libsrc/download"
    (cd "$libsrc/download" && for p in "${lib_packages[@]}"; do apt-get source --download-only "$p" >/dev/null; done)
    for p in "${lib_packages[@]}"; do
        dpkg-source -x "$libsrc"/download/"${p}"_*.dsc "$libsrc/$p" >/dev/null 2>&1
    done
    touch "$libsrc/.complete"
fi
lib_pool=()
for f in "$libsrc"/lua5.4/src/*.c "$libsrc"/lz4/lib/*.c "$libsrc"/cjson/cJSON*.c \
    "$libsrc"/libyaml/src/*.c; do
    lib_pool+=("$f")
done
for f in blocksort bzlib compress crctable decompress huffman randtable bzip2 bzip2recover; do
    lib_pool+=("$libsrc/bzip2/$f.c")
done

# The name of a source: its file name, with its package's in front for a library's (two
# libraries have a compress.c). Its compiled blobs are cached under that name.
source_name() {
    case $1 in
    "$libsrc"/*) local rel=${1#"$libsrc"/}; printf '%s-%s' "${rel%%/*}" "$(basename "$1")" ;;
    *) basename "$1" ;;
    esac
}
# A source belongs to the held-out part when the CRC of its name is 0 mod 3.
declare -A is_held_out
while read -r crc _ name; do
    if ((crc % 3 == 0)); then is_held_out[$name]=1; fi
done < <(for f in "${pool[@]}" "${lib_pool[@]}"; do
    name=$(source_name "$f")
    printf '%s' "$name" | cksum | tr '\n' ' '
    echo "$name"
done)
held_out() { [[ -n ${is_held_out[$(source_name "$1")]:-} ]]; }
blob_of() { printf '%s/%s/%s.bin' "$cache" "$1" "$(basename "$(source_name "$2")" .c)"; }

# Header search paths for the cross compilers: the host's headers serve for declarations only
# (the code is what matters), with the one file they want per word size, glibc's generic
# floatn.h in place of the host's (which declares _Float128, which these targets lack), and the
# one file Debian's Lua adds.
shim=$work/shim
mkdir -p "$shim/gnu" "$shim/bits"
: >"$shim/gnu/stubs-32.h"
cat >"$shim/bits/floatn.h" <<'EOF'
#ifndef _BITS_FLOATN_H
#define _BITS_FLOATN_H
#include <features.h>
#define __HAVE_FLOAT128 0
#define __HAVE_DISTINCT_FLOAT128 0
#define __HAVE_FLOAT64X 0
#define __HAVE_FLOAT64X_LONG_DOUBLE 0
#include <bits/floatn-common.h>
#endif
EOF
echo '#define DEB_HOST_MULTIARCH "none"' >"$shim/lua5.4-deb-multiarch.h"
includes=(-I"$shim" -I/usr/include -I/usr/include/x86_64-linux-gnu -I/usr/include/nettle
    -I/usr/share/doc/zlib1g-dev/examples)
# AVR has a C library of its own (avr-libc): the host's headers only for what it lacks.
avr_includes=(-I/usr/share/sdcc/include -idirafter /usr/include -idirafter /usr/include/x86_64-linux-gnu
    -I/usr/include/nettle -I/usr/share/doc/zlib1g-dev/examples)

# compile KIND SOURCE BLOB: the code and constant data of SOURCE for KIND, or nothing. The
# array `extra` holds further flags (a library's include folder and definitions).
extra=()
compile() {
    local kind=$1 src=$2 out=$3 o=$work/obj.o
    mkdir -p "$work"
    rm -f "$o" "$out"
    case $kind in
    m68k) m68k-linux-gnu-gcc -m68000 -O2 -w "${includes[@]}" "${extra[@]}" -c "$src" -o "$o" ;;
    sh) sh4-linux-gnu-gcc -O2 -w "${includes[@]}" "${extra[@]}" -c "$src" -o "$o" ;;
    arm) arm-linux-gnueabi-gcc -marm -O2 -w "${includes[@]}" "${extra[@]}" -c "$src" -o "$o" ;;
    thumb) arm-linux-gnueabi-gcc -mthumb -march=armv7-a -O2 -w "${includes[@]}" "${extra[@]}" -c "$src" -o "$o" ;;
    mips) mips-linux-gnu-gcc -O2 -w -fno-pic -mno-abicalls "${includes[@]}" "${extra[@]}" -c "$src" -o "$o" ;;
    mipsel) mips-linux-gnu-gcc -EL -O2 -w -fno-pic -mno-abicalls "${includes[@]}" "${extra[@]}" -c "$src" -o "$o" ;;
    ppc) powerpc-linux-gnu-gcc -O2 -w -fno-pic "${includes[@]}" "${extra[@]}" -c "$src" -o "$o" ;;
    z80)
        (cd "$work" && timeout 300 sdcc -mz80 "${extra[@]}" -c "$src" -o z80.rel && sdcc -mz80 --no-std-crt0 --code-loc 0x100 \
            --data-loc 0xC000 z80.rel -o z80.ihx && makebin -p z80.ihx "$out") >/dev/null ;;
    6502)
        (cd "$work" && timeout 300 cc65 -O -t none "${extra[@]}" "$src" -o m.s && ca65 m.s -o m.o &&
            ld65 -t none m.o none.lib -o "$out") >/dev/null ;;
    8051)
        # Linked at 0x100 and cut there: the code alone, without the space below it.
        (cd "$work" && timeout 300 sdcc -mmcs51 "${extra[@]}" -c "$src" -o m51.rel &&
            sdcc -mmcs51 --code-loc 0x100 m51.rel -o m51.ihx && makebin -p m51.ihx m51.full &&
            tail -c +257 m51.full >"$out") >/dev/null ;;
    avr) avr-gcc -mmcu=atmega328p -Os -w "${avr_includes[@]}" "${extra[@]}" -c "$src" -o "$o" ;;
    esac
    if [[ -f $o ]]; then
        local objcopy=${kind/mipsel/mips}
        case $kind in
        m68k) objcopy=m68k-linux-gnu-objcopy ;;
        sh) objcopy=sh4-linux-gnu-objcopy ;;
        arm | thumb) objcopy=arm-linux-gnueabi-objcopy ;;
        mips | mipsel) objcopy=mips-linux-gnu-objcopy ;;
        ppc) objcopy=powerpc-linux-gnu-objcopy ;;
        avr) objcopy=avr-objcopy ;;
        esac
        $objcopy -O binary -j .text "$o" "$work/text.bin" 2>/dev/null || true
        $objcopy -O binary -j .rodata -j .rodata.str1.1 -j .rodata.str1.4 "$o" "$work/ro.bin" \
            2>/dev/null || : >"$work/ro.bin"
        cat "$work/text.bin" "$work/ro.bin" >"$out" 2>/dev/null || true
    fi
} 2>/dev/null

# Bytes from hex text: "4E F9 00 00".
bytes() { for b in "$@"; do printf "\\x$b"; done; }
be32() { printf '%02X %02X %02X %02X' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)); }
le32() { printf '%02X %02X %02X %02X' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }

# The start of an 8051 and of an AVR program as their tool chains link it (the 8051's with two
# interrupt handlers), made once: vectors, start-up code and a main loop.
starts=$work/starts
mkdir -p "$starts"
cat >"$starts/s51.c" <<'EOF'
volatile unsigned char n;
void timer0(void) __interrupt(1) { n++; }
void external1(void) __interrupt(2) { n--; }
void main(void) { for (;;) n ^= 1; }
EOF
(cd "$starts" && sdcc -mmcs51 s51.c -o s51.ihx && makebin -p s51.ihx 8051.bin) >/dev/null 2>&1
echo 'int main(void) { for (;;) {} }' >"$starts/savr.c"
avr-gcc -mmcu=atmega328p -Os "$starts/savr.c" -o "$starts/savr.elf" &&
    avr-objcopy -O binary -j .text "$starts/savr.elf" "$starts/avr.bin"

# A jump table as firmware has one: the 8051's of a USB controller (LJMP, then a 0, per entry, at
# 0x100 as a 256-byte block), a Z80's of JPs, an AVR's of RJMPs.
jump_table() {
    local kind=$1 i
    case $kind in
    8051)
        head -c $((256 - $(stat -c %s "$starts/8051.bin"))) /dev/zero
        for ((i = 0; i < 64; i++)); do bytes 02 01 $(printf '%02X' $((0x80 + 2 * (i % 32)))) 00; done ;;
    z80) for ((i = 0; i < 32; i++)); do bytes C3 $(printf '%02X' $((16 * i))) 02; done ;;
    avr) for ((i = 0; i < 32; i++)); do bytes $(printf '%02X' $((0x40 + i))) C0; done ;;
    esac
}

# The start of a ROM for KIND with a vector table (half the ROMs have none).
vectors() {
    local kind=$1 i
    case $kind in
    8051) cat "$starts/8051.bin" ;;
    avr) cat "$starts/avr.bin" ;;
    m68k)
        bytes $(be32 0x00FFFE00)
        for ((i = 1; i < 64; i++)); do bytes $(be32 $((0x400 + 16 * (i % 7)))); done ;;
    arm) for ((i = 0; i < 8; i++)); do bytes $(le32 $((0xEA000000 + 0x3E + i))); done ;;
    thumb)
        bytes $(le32 0x20004000)
        for ((i = 1; i < 16; i++)); do bytes $(le32 $((0x08000101 + 8 * (i % 5)))); done ;;
    z80) bytes F3 C3 00 01 ;;
    6502) bytes 78 D8 ;;
    esac
}

# Pads FILE with FF to the next power of two (at least 4 KiB), and for a 6502 ROM puts the
# vectors at the end, pointing at its start.
finish_rom() {
    local kind=$1 file=$2 size target=4096
    size=$(stat -c %s "$file")
    while ((target < size + 6)); do target=$((target * 2)); done
    head -c $((target - size - 6)) /dev/zero | tr '\0' '\377' >>"$file"
    if [[ $kind == 6502 ]] && ((target <= 65536)); then
        local start=$((65536 - target))
        bytes $(printf '%02X %02X ' $((start & 255)) $((start >> 8)) $((start & 255)) $((start >> 8)) $((start & 255)) $((start >> 8))) >>"$file"
    else
        bytes FF FF FF FF FF FF >>"$file"
    fi
}

# Compiles every source of both pools for every kind, as many kinds at a time as there are
# cores, into a cache kept between runs (the compilers are the slow part).
compile_kind() {
    local kind=$1 src blob extra
    mkdir -p "$cache/$kind" "$work/$kind"
    local sources=("${pool[@]}")
    # The libraries are no 8-bit code for sdcc and cc65 (sdcc takes gigabytes and minutes on
    # one of them); gcc builds them for the AVR.
    [[ $kind == z80 || $kind == 6502 || $kind == 8051 ]] || sources+=("${lib_pool[@]}")
    for src in "${sources[@]}"; do
        blob=$(blob_of "$kind" "$src")
        [[ ! -e $blob ]] || continue
        extra=()
        case $src in
        "$libsrc"/libyaml/*)
            extra=(-I"$libsrc/libyaml/include" -DYAML_VERSION_MAJOR=0 -DYAML_VERSION_MINOR=2
                -DYAML_VERSION_PATCH=5 '-DYAML_VERSION_STRING="0.2.5"') ;;
        "$libsrc"/*) extra=(-I"$(dirname "$src")") ;;
        esac
        if work=$work/$kind compile "$kind" "$src" "$blob.new" && [[ -s $blob.new ]]; then
            mv "$blob.new" "$blob"
        else
            rm -f "$blob.new"
            : >"$blob" # an empty blob: the source does not compile for this kind
        fi
    done
}
kinds=(m68k sh arm thumb mips mipsel ppc z80 6502 8051 avr)
running=0
for kind in "${kinds[@]}"; do
    compile_kind "$kind" &
    if ((++running % $(nproc) == 0)); then wait; fi
done
wait

# group_roms ROW TAG RULE SOURCES...: per kind and part, the part's SOURCES in order, grouped
# into ROMs rom-KIND-TAGPART-N.bin (half of them with a vector table, padded to a power of
# two), each listed under "ROW (PART)". RULE closes a ROM: "count" after group_size sources,
# "size" once it holds 16, 20, 24 or 28 KiB in turn (a remainder under 16 KiB is dropped).
group_size=12
with_tables=""
group_roms() {
    local row=$1 tag=$2 rule=$3
    shift 3
    local kind part src blob n rom current full
    for kind in "${kinds[@]}"; do
        for part in tuning held-out; do
            n=0 rom=0 current=""
            for src in "$@"; do
                if held_out "$src"; then [[ $part == held-out ]] || continue
                else [[ $part == tuning ]] || continue; fi
                blob=$(blob_of "$kind" "$src")
                [[ -s $blob ]] || continue
                if [[ -z $current ]]; then
                    current=$work/rom-$kind-$tag$part-$rom.bin
                    if [[ -n $with_tables ]]; then
                        { vectors "$kind"; jump_table "$kind"; } >"$current"
                    elif ((rom % 2 == 0)); then vectors "$kind" >"$current"; else : >"$current"; fi
                fi
                cat "$blob" >>"$current"
                n=$((n + 1))
                if [[ $rule == size ]]; then
                    full=$(($(stat -c %s "$current") >= (16 + 4 * (rom % 4)) * 1024))
                else
                    full=$((n % group_size == 0))
                fi
                if ((full)); then
                    finish_rom "$kind" "$current"
                    printf '%s (%s)\tall\t%s\n' "$row" "$part" "$current" >>"$list"
                    rom=$((rom + 1))
                    current=""
                fi
            done
            if [[ -n $current ]]; then
                if [[ $rule == size ]] && (($(stat -c %s "$current") < 16384)); then
                    rm -f "$current" # too little left for a ROM of this size
                else
                    finish_rom "$kind" "$current"
                    printf '%s (%s)\tall\t%s\n' "$row" "$part" "$current" >>"$list"
                fi
            fi
        done
    done
}
group_roms code "" count "${pool[@]}"

# Larger ROMs, as most real ones are: per kind and part, the part's sources in order, each that
# still fits in 60 KiB, with a vector table, padded to 64 KiB (the whole address space of the
# 8-bit kinds). Reported as rows of their own.
large_limit=61440
for kind in "${kinds[@]}"; do
    for part in tuning held-out; do
        current=$work/rom-$kind-large-$part.bin
        vectors "$kind" >"$current"
        for src in "${pool[@]}"; do
            if held_out "$src"; then [[ $part == held-out ]] || continue
            else [[ $part == tuning ]] || continue; fi
            blob=$(blob_of "$kind" "$src")
            [[ -s $blob ]] || continue
            (($(stat -c %s "$current") + $(stat -c %s "$blob") <= large_limit)) || continue
            cat "$blob" >>"$current"
        done
        finish_rom "$kind" "$current"
        printf 'code, one ROM per part (%s)\tall\t%s\n' "$part" "$current" >>"$list"
    done
done

# ROMs of library code, nearer the sizes of real ones.
group_roms "code, libraries" lib- size "${lib_pool[@]}"

# Code of the 8-bit kinds with their vectors and a jump table, in ROMs of 16 KiB or more: what
# a dump of two byte-wide chips read one after the other gives a false table of vectors from.
all_kinds=("${kinds[@]}")
kinds=(z80 8051 avr)
with_tables=1
group_roms "code with jump tables" table- size "${pool[@]}" "${lib_pool[@]}"
kinds=("${all_kinds[@]}")
with_tables=""

# Mirrored dumps: a ROM read in a socket for one twice its size (both halves the same), made of
# the firmware up to 8 MiB and of the ROMs of 16 KiB of code or more, each in its part.
while IFS=$'\t' read -r row kind file; do
    case $row in
    "firmware (tuning)") part=tuning ;;
    "firmware (held-out)" | "boot code (held-out)") part=held-out ;;
    "code, libraries ("* | "code with jump tables ("* | "code, one ROM per part ("*) part=${row##*(}; part=${part%)} ;;
    *) continue ;;
    esac
    (($(stat -c %s "$file") <= 8 << 20)) || continue
    mirror=$work/mirror-$(printf '%s' "$file" | cksum | cut -d' ' -f1)-$(basename "$file")
    cat "$file" "$file" >"$mirror"
    printf 'mirrored dumps (%s)\t%s\t%s\n' "$part" "$kind" "$mirror"
done <"$list" >"$work/mirrors.tsv"
cat "$work/mirrors.tsv" >>"$list"

# --- Console headers, made by the evaluation program with valid checksums ------------------------
printf 'headers\theaders\t-\n' >>"$list"

# --- Controls ----------------------------------------------------------------------------------
head -c 262144 /dev/urandom >"$work/random.bin"
gzip -9 -c /usr/share/qemu/skiboot.lid >"$work/firmware.gz"
head -c 262144 /dev/zero >"$work/zeros.bin"
tr '\0' '\377' <"$work/zeros.bin" >"$work/ones.bin"
for f in random.bin firmware.gz zeros.bin ones.bin; do
    printf 'controls\tabstain\t%s\n' "$work/$f" >>"$list"
done

echo "Cases: $(grep -c . "$list") images" >&2
"$eval_program" <"$list"
