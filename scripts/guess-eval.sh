#!/usr/bin/env bash
# Evaluates the byte-order guess by hand (not in CI; a few minutes on two cores):
#   scripts/guess-eval.sh [BUILD_DIR]
# Builds the evaluation set in a temporary folder and prints, per set, coverage (answered /
# cases), precision (right / answered) and the confusion of every candidate transform, as
# Markdown (docs/guess.md holds the last results):
#   - tuning: the firmware in Debian's qemu-system-data, and synthetic ROMs built from code
#     compiled here (68000, SH-4, ARM, Thumb, MIPS both ways, Z80, 6502) from the sources of
#     two thirds of the C files in the pool;
#   - held-out: the same from the other third, split by source file (never looked at while
#     tuning);
#   - headers: one image per console header of the checksum rules (Genesis, SNES, Kickstart,
#     x86 option ROM with valid checksums; N64 by its start word), made by the program;
#   - controls: random bytes, a gzip file, all-FF and all-00, which must abstain.
# Compiled code is cached in ~/.cache/morvane-guess-eval between runs.
# Each right image is scrambled by the inverse of each candidate transform and must come back.
# Installs what it needs (the firmware, the cross compilers) with the project's package step.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-guess-eval}

scripts/need-packages.sh qemu-system-data gcc-m68k-linux-gnu gcc-sh4-linux-gnu \
    gcc-arm-linux-gnueabi gcc-mips-linux-gnu sdcc cc65 zlib1g-dev nettle-dev gzip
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

# --- Compiled code -----------------------------------------------------------------------------
# The pool: C sources that Debian ships, in a fixed order. A source belongs to the held-out part
# when the CRC of its name is 0 mod 3.
pool=()
for f in /usr/share/sdcc/lib/src/*.c /usr/share/doc/zlib1g-dev/examples/*.c \
    /usr/share/doc/nettle-dev/examples/*.c; do
    pool+=("$f")
done
declare -A is_held_out
while read -r crc _ name; do
    if ((crc % 3 == 0)); then is_held_out[$name]=1; fi
done < <(for f in "${pool[@]}"; do printf '%s' "$(basename "$f")" | cksum | tr '\n' ' '; basename "$f"; done)
held_out() { [[ -n ${is_held_out[$(basename "$1")]:-} ]]; }

# Header search paths for the cross compilers: the host's headers serve for declarations only
# (the code is what matters), with the one file they want per word size.
shim=$work/shim
mkdir -p "$shim/gnu"
: >"$shim/gnu/stubs-32.h"
includes=(-I"$shim" -I/usr/include -I/usr/include/x86_64-linux-gnu -I/usr/include/nettle
    -I/usr/share/doc/zlib1g-dev/examples)

# compile KIND SOURCE BLOB: the code and constant data of SOURCE for KIND, or nothing.
compile() {
    local kind=$1 src=$2 out=$3 o=$work/obj.o
    mkdir -p "$work"
    rm -f "$o" "$out"
    case $kind in
    m68k) m68k-linux-gnu-gcc -m68000 -O2 -w "${includes[@]}" -c "$src" -o "$o" ;;
    sh) sh4-linux-gnu-gcc -O2 -w "${includes[@]}" -c "$src" -o "$o" ;;
    arm) arm-linux-gnueabi-gcc -marm -O2 -w "${includes[@]}" -c "$src" -o "$o" ;;
    thumb) arm-linux-gnueabi-gcc -mthumb -march=armv7-a -O2 -w "${includes[@]}" -c "$src" -o "$o" ;;
    mips) mips-linux-gnu-gcc -O2 -w -fno-pic -mno-abicalls "${includes[@]}" -c "$src" -o "$o" ;;
    mipsel) mips-linux-gnu-gcc -EL -O2 -w -fno-pic -mno-abicalls "${includes[@]}" -c "$src" -o "$o" ;;
    z80)
        (cd "$work" && sdcc -mz80 -c "$src" -o z80.rel && sdcc -mz80 --no-std-crt0 --code-loc 0x100 \
            --data-loc 0xC000 z80.rel -o z80.ihx && makebin -p z80.ihx "$out") >/dev/null ;;
    6502)
        (cd "$work" && cc65 -O -t none "$src" -o m.s && ca65 m.s -o m.o &&
            ld65 -t none m.o none.lib -o "$out") >/dev/null ;;
    esac
    if [[ -f $o ]]; then
        local objcopy=${kind/mipsel/mips}
        case $kind in
        m68k) objcopy=m68k-linux-gnu-objcopy ;;
        sh) objcopy=sh4-linux-gnu-objcopy ;;
        arm | thumb) objcopy=arm-linux-gnueabi-objcopy ;;
        mips | mipsel) objcopy=mips-linux-gnu-objcopy ;;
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

# The start of a ROM for KIND with a vector table (half the ROMs have none).
vectors() {
    local kind=$1 i
    case $kind in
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

# Compiles every source of the pool for every kind, two kinds at a time, into a cache kept
# between runs (the compilers are the slow part).
cache=${XDG_CACHE_HOME:-$HOME/.cache}/morvane-guess-eval
compile_kind() {
    local kind=$1 src blob
    mkdir -p "$cache/$kind" "$work/$kind"
    for src in "${pool[@]}"; do
        blob=$cache/$kind/$(basename "$src" .c).bin
        if [[ ! -e $blob ]]; then
            if work=$work/$kind compile "$kind" "$src" "$blob.new" && [[ -s $blob.new ]]; then
                mv "$blob.new" "$blob"
            else
                rm -f "$blob.new"
                : >"$blob" # an empty blob: the source does not compile for this kind
            fi
        fi
    done
}
kinds=(m68k sh arm thumb mips mipsel z80 6502)
running=0
for kind in "${kinds[@]}"; do
    compile_kind "$kind" &
    if ((++running % 2 == 0)); then wait; fi
done
wait

group_size=12
for kind in "${kinds[@]}"; do
    for part in tuning held-out; do
        n=0 rom=0 current=""
        for src in "${pool[@]}"; do
            if held_out "$src"; then [[ $part == held-out ]] || continue
            else [[ $part == tuning ]] || continue; fi
            blob=$cache/$kind/$(basename "$src" .c).bin
            [[ -s $blob ]] || continue
            if [[ -z $current ]]; then
                current=$work/rom-$kind-$part-$rom.bin
                if ((rom % 2 == 0)); then vectors "$kind" >"$current"; else : >"$current"; fi
            fi
            cat "$blob" >>"$current"
            n=$((n + 1))
            if ((n % group_size == 0)); then
                finish_rom "$kind" "$current"
                printf 'code (%s)\tall\t%s\n' "$part" "$current" >>"$list"
                rom=$((rom + 1))
                current=""
            fi
        done
        if [[ -n $current ]]; then
            finish_rom "$kind" "$current"
            printf 'code (%s)\tall\t%s\n' "$part" "$current" >>"$list"
        fi
    done
done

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
            blob=$cache/$kind/$(basename "$src" .c).bin
            [[ -s $blob ]] || continue
            (($(stat -c %s "$current") + $(stat -c %s "$blob") <= large_limit)) || continue
            cat "$blob" >>"$current"
        done
        finish_rom "$kind" "$current"
        printf 'code, one ROM per part (%s)\tall\t%s\n' "$part" "$current" >>"$list"
    done
done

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
