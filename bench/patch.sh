#!/usr/bin/env bash
# Patch figures of morvane-cli against xdelta3 and a durable copy:
#
#   bench/patch.sh [BUILD_DIR]      environment: ROUNDS=9  WORK_DIR=(mktemp)
#                                   PARTS="apply sparse create sizes" (and "far", not run by default)
#
# apply:  a 256 MiB image with 4096 scattered bytes changed, patched with IPS32, UPS, BPS (linear
#         and delta), PPF3 and VCDIFF (xdelta3's -S none and its default, LZMA) by morvane-cli,
#         and with a BPS made of SourceCopy, TargetCopy, SourceRead and short TargetRead pieces
#         alone; against `cp` + `sync` of the image and `xdelta3 -d` + `sync` of its result. Each
#         round runs every case in turn (the machine's load falls on all alike); source cached;
#         medians of ROUNDS and their ratio to cp + sync; every result compared with the one
#         wanted; peak memory from /usr/bin/time; the load average before and after.
# sparse: a 4 GiB sparse image patched with IPS32 (records at its start, middle and end): time
#         and peak memory (it writes 4 GiB).
# create: a 64 MiB image (random 4 KiB blocks, erased blocks and near-copies of earlier ones)
#         with 256 scattered bytes, 64 KiB inserted and 64 KiB dropped 8 MiB later: patch create
#         (BPS delta, --best, --linear) against `xdelta3 -e -9 -S none` and `xdelta3 -e`; sizes,
#         times, memory; each patch applied back and compared.
# sizes:  a 1 MiB image of the same kind and six changes (scattered bytes, 16 KiB set to FF,
#         4 KiB inserted, 64 KiB moved by 1 KiB, 64 KiB appended, the last 64 KiB cut): the
#         sizes of morvane's IPS, UPS, BPS linear and BPS delta patches and xdelta3's.
# far:    a 1 GiB result of a BPS patch of a few bytes: a TargetCopy of distance 1 over 512 MiB,
#         then one of distance 512 MiB over the rest; its time and peak memory (it writes 1 GiB).
set -euo pipefail
build=$(realpath "${1:-build}")
cli=$build/src/cli/morvane-cli
gen=$build/bench/morvane_patch_create
rounds=${ROUNDS:-9}
parts=${PARTS:-apply sparse create sizes}
work=${WORK_DIR:-$(mktemp -d)}
trap '[[ -z ${WORK_DIR:-} ]] && rm -rf "$work"' EXIT
cd "$work"
command -v xdelta3 >/dev/null || { echo "xdelta3 is needed (apt-get install xdelta3)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed (apt-get install time)" >&2; exit 1; }

# median SECONDS...: the middle value.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# timed OUT COMMAND...: runs the command (its output to OUT), prints "seconds peak_kib".
timed() {
    local out=$1
    shift
    /usr/bin/time -f '%e %M' -o time.txt "$@" >"$out" 2>&1
    cat time.txt
}
load() { cut -d' ' -f1-3 /proc/loadavg; }
# interleaved "NAME|RESULT|EXPECTED|COMMAND"...: ROUNDS rounds, each running every case in turn
# (so that the machine's load falls on all alike) after a sync and a rest, timed to the
# microsecond up to its result synced; each result checked and removed. Prints per case the
# median seconds, its ratio to the first case's and the peak memory.
interleaved() {
    local -a names results expects commands times peaks
    local k r s e m
    k=0
    for c in "$@"; do
        IFS='|' read -r "names[k]" "results[k]" "expects[k]" "commands[k]" <<<"$c"
        times[k]=""
        peaks[k]=0
        k=$((k + 1))
    done
    for ((r = 0; r < rounds; r++)); do
        for ((k = 0; k < ${#names[@]}; k++)); do
            sync
            sleep 0.5
            s=$EPOCHREALTIME
            /usr/bin/time -f '%M' -o time.txt \
                bash -c "${commands[k]} && sync -f \"${results[k]}\"" >run.log 2>&1
            e=$EPOCHREALTIME
            cmp -s "${results[k]}" "${expects[k]}" ||
                { echo "${names[k]}: WRONG RESULT" >&2; cat run.log >&2; exit 1; }
            rm -f "${results[k]}"
            times[k]+="$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.6f", e - s }') "
            m=$(tail -n 1 time.txt)
            ((m > peaks[k])) && peaks[k]=$m
        done
    done
    local base
    # shellcheck disable=SC2086 # one word per time
    base=$(median ${times[0]})
    printf '%-22s %9s %6s %9s\n' "" "median" "ratio" "peak"
    for ((k = 0; k < ${#names[@]}; k++)); do
        # shellcheck disable=SC2086 # one word per time
        t=$(median ${times[k]})
        printf '%-22s %7.3f s %6.2f %5d MiB\n' "${names[k]}" "$t" \
            "$(awk -v t="$t" -v b="$base" 'BEGIN { print t / b }')" $((peaks[k] / 1024))
    done
}

if [[ " $parts " == *" apply "* ]]; then
    echo "== apply, 256 MiB (median of $rounds rounds, each result synced; load average $(load))"
    python3 - <<'PY'
import os, random, zlib
random.seed(1)
size = 256 << 20
source = bytes(os.urandom(size))
open('big.bin', 'wb').write(source)
data = bytearray(source)
changed = sorted(random.sample(range(size), 4096))
for o in changed:
    data[o] ^= 0x5A
open('big2.bin', 'wb').write(data)
# PPF3: "PPF30", encoding 2, a description, no block check, no undo data; then records of an
# 8-byte offset, a size byte and the bytes.
ppf = bytearray(b'PPF30\x02' + b'4096 bytes'.ljust(50) + bytes(4))
for o in changed:
    ppf += o.to_bytes(8, 'little') + b'\x01' + data[o:o + 1]
open('big.ppf', 'wb').write(ppf)

# A BPS of copies alone: a result of the same size made of SourceCopy pieces from anywhere in the
# source, TargetCopy pieces from the last 8 MiB of the result, SourceRead pieces and short
# TargetReads.
def number(n):
    out = bytearray()
    while True:
        x = n & 0x7F
        n >>= 7
        if n == 0:
            out.append(0x80 | x)
            return bytes(out)
        out.append(x)
        n -= 1
def signed(delta):
    return number(abs(delta) << 1 | (delta < 0))
target = bytearray()
body = bytearray(b'BPS1' + number(size) + number(size) + number(0))
source_at = target_at = 0
while len(target) < size:
    out = len(target)
    length = min(random.randint(512, 128 << 10), size - out)
    kind = random.random()
    if kind < 0.05 or length < 64:
        length = min(random.randint(1, 64), size - out)
        piece = os.urandom(length)
        body += number((length - 1) << 2 | 1) + piece
        target += piece
    elif kind < 0.20:
        body += number((length - 1) << 2 | 0)
        target += source[out:out + length]
    elif kind < 0.60 and out >= length:
        begin = random.randint(max(0, out - (8 << 20)), out - length)
        body += number((length - 1) << 2 | 3) + signed(begin - target_at)
        target += target[begin:begin + length]
        target_at = begin + length
    else:
        begin = random.randint(0, size - length)
        body += number((length - 1) << 2 | 2) + signed(begin - source_at)
        target += source[begin:begin + length]
        source_at = begin + length
body += zlib.crc32(source).to_bytes(4, 'little') + zlib.crc32(target).to_bytes(4, 'little')
body += zlib.crc32(body).to_bytes(4, 'little')
open('copies.bps', 'wb').write(body)
open('big3.bin', 'wb').write(target)
PY
    "$cli" --quiet patch create --format ips32 -o big.ips big.bin big2.bin
    "$cli" --quiet patch create -o big.ups big.bin big2.bin
    "$cli" --quiet patch create --linear -o big-linear.bps big.bin big2.bin
    "$cli" --quiet patch create -o big.bps big.bin big2.bin
    xdelta3 -f -e -S none -s big.bin big2.bin big-none.vcdiff
    xdelta3 -f -e -s big.bin big2.bin big.vcdiff
    cat big.bin big2.bin big3.bin >/dev/null
    apply="$cli --quiet patch apply -o out.bin"
    cases=(
        "cp + sync|copy.bin|big.bin|cp big.bin copy.bin"
        "IPS32|out.bin|big2.bin|$apply big.ips big.bin"
        "UPS|out.bin|big2.bin|$apply big.ups big.bin"
        "BPS linear|out.bin|big2.bin|$apply big-linear.bps big.bin"
        "BPS delta|out.bin|big2.bin|$apply big.bps big.bin"
        "PPF3|out.bin|big2.bin|$apply big.ppf big.bin"
        "VCDIFF -S none|out.bin|big2.bin|$apply big-none.vcdiff big.bin"
        "VCDIFF (LZMA)|out.bin|big2.bin|$apply big.vcdiff big.bin"
        "BPS of copies|out.bin|big3.bin|$apply copies.bps big.bin"
        "xdelta3 -d + sync|out.bin|big2.bin|xdelta3 -f -d -s big.bin big.vcdiff out.bin"
    )
    interleaved "${cases[@]}"
    echo "(load average at the end: $(load))"
    rm -f big*.bin big.ips big.ups big*.bps big.ppf big*.vcdiff copies.bps
fi

if [[ " $parts " == *" sparse "* ]]; then
    echo "== a 4 GiB sparse ROM patched with IPS32: records at its start, middle and end"
    truncate -s 4G sparse.bin
    python3 - <<'PY'
records = [(0, b'start'), (2 << 30, b'middle'), ((4 << 30) - 3, b'end')]
ips = bytearray(b'IPS32')
for offset, data in records:
    ips += offset.to_bytes(4, 'big') + len(data).to_bytes(2, 'big') + data
open('sparse.ips', 'wb').write(ips + b'EEOF')
PY
    read -r t m < <(timed run.log bash -c "$cli --quiet patch apply -o sparse.out sparse.ips sparse.bin && sync -f sparse.out")
    [[ $(stat -c %s sparse.out) == $((4 << 30)) && $(head -c 5 sparse.out) == start &&
        $(tail -c 3 sparse.out) == end &&
        $(dd if=sparse.out bs=1 skip=$((2 << 30)) count=6 status=none) == middle ]] ||
        { echo "sparse: WRONG" >&2; cat run.log >&2; exit 1; }
    printf '%-34s %8.3f s %8d MiB\n' "patch apply sparse.ips (4 GiB)" "$t" $((m / 1024))
    rm -f sparse.bin sparse.out sparse.ips
fi

if [[ " $parts " == *" create "* ]]; then
    echo "== create, 64 MiB: 256 bytes changed, 64 KiB inserted, 64 KiB dropped 8 MiB later"
    "$gen" 64 "$work" >/dev/null
    cat original.bin modified.bin >/dev/null
    create() { # NAME PATCH COMMAND...
        local name=$1 patch=$2
        shift 2
        local times=() peak=0 t m
        for ((r = 0; r < rounds; r++)); do
            read -r t m < <(timed run.log bash -c "$*")
            times+=("$t")
            ((m > peak)) && peak=$m
        done
        if [[ $patch == *.vcdiff ]]; then
            xdelta3 -f -d -s original.bin "$patch" back.bin
        else
            "$cli" --quiet patch apply -o back.bin "$patch" original.bin
        fi
        cmp -s back.bin modified.bin || { echo "$name: WRONG" >&2; exit 1; }
        rm -f back.bin
        printf '%-34s %10d bytes %8.3f s %6d MiB\n' "$name" "$(stat -c %s "$patch")" \
            "$(median "${times[@]}")" $((peak / 1024))
    }
    create "patch create (BPS delta)" d.bps "$cli --quiet patch create -o d.bps original.bin modified.bin"
    create "patch create --best" b.bps "$cli --quiet patch create --best -o b.bps original.bin modified.bin"
    create "patch create --linear" l.bps "$cli --quiet patch create --linear -o l.bps original.bin modified.bin"
    create "xdelta3 -e -9 -S none" x9.vcdiff "xdelta3 -f -e -9 -S none -s original.bin modified.bin x9.vcdiff"
    create "xdelta3 -e (LZMA)" x.vcdiff "xdelta3 -f -e -s original.bin modified.bin x.vcdiff"
    rm -f original.bin modified.bin ./*.bps ./*.vcdiff
fi

if [[ " $parts " == *" sizes "* ]]; then
    echo "== patch sizes in bytes, 1 MiB image"
    python3 - <<'PY'
import random
random.seed(5)
blocks = []
while len(blocks) * 4096 < 1 << 20:
    kind = random.randrange(3)
    if kind == 0 and blocks:
        b = bytearray(random.choice(blocks))
        for _ in range(8):
            b[random.randrange(4096)] = random.randrange(256)
    elif kind == 1:
        b = bytearray(b'\xff' * 4096)
    else:
        b = bytearray(random.randbytes(4096))
    blocks.append(bytes(b))
s = b''.join(blocks)[:1 << 20]
open('s.bin', 'wb').write(s)
t = bytearray(s)
for _ in range(16):
    t[random.randrange(len(t))] ^= 0x77
cases = {
    'scattered': bytes(t),
    'ff16k': s[:300000] + b'\xff' * 16384 + s[300000 + 16384:],
    'insert4k': s[:512 << 10] + random.randbytes(4096) + s[512 << 10:],
    'move64k': s[:100000] + s[101024:101024 + 65536] + s[100000:101024] + s[101024 + 65536:],
    'append64k': s + random.randbytes(65536),
    'cut64k': s[:-65536],
}
for name, data in cases.items():
    open(name + '.bin', 'wb').write(data)
PY
    printf '%-10s %8s %8s %8s %8s %8s %8s\n' change IPS UPS BPS-lin BPS BPS-best "xd3-none" 
    for c in scattered ff16k insert4k move64k append64k cut64k; do
        sizes=()
        for options in "-o p.ips" "-o p.ups" "--linear -o p.bps" "-o p.bps" "--best -o p.bps"; do
            # shellcheck disable=SC2086
            "$cli" --quiet patch create $options s.bin "$c.bin"
            file=${options##* }
            sizes+=("$(stat -c %s "$file")")
            rm -f "$file"
        done
        xdelta3 -f -e -S none -s s.bin "$c.bin" p.vcdiff
        sizes+=("$(stat -c %s p.vcdiff)")
        printf '%-10s %8s %8s %8s %8s %8s %8s\n' "$c" "${sizes[@]}"
    done
    rm -f ./*.bin p.vcdiff
fi

if [[ " $parts " == *" far "* ]]; then
    echo "== far copies: a 1 GiB BPS result, TargetCopy distances 1 and 512 MiB"
    python3 - <<'PY'
import zlib
half = 512 << 20
def number(n):
    out = bytearray()
    while True:
        x = n & 0x7F
        n >>= 7
        if n == 0:
            out.append(0x80 | x)
            return bytes(out)
        out.append(x)
        n -= 1
body = b'BPS1' + number(0) + number(2 * half) + number(0)
body += number(0 << 2 | 1) + b'A'                                   # TargetRead 1
body += number((half - 2) << 2 | 3) + number(0)                     # TargetCopy from 0
body += number(0 << 2 | 1) + b'B'                                   # TargetRead 1
body += number((half - 1 - 1) << 2 | 3) + number((half - 1) << 1 | 1)  # back to 0
target_crc = zlib.crc32(b'B', zlib.crc32(b'A' * half))     # A x half, B, A x (half - 1)
target_crc = zlib.crc32(b'A' * (half - 1), target_crc)
body += (0).to_bytes(4, 'little') + target_crc.to_bytes(4, 'little')
body += zlib.crc32(body).to_bytes(4, 'little')
open('far.bps', 'wb').write(body)
open('empty.bin', 'wb').close()
PY
    read -r t m < <(timed run.log "$cli" --quiet patch apply -o far.out far.bps empty.bin)
    [[ $(stat -c %s far.out) == $((1 << 30)) ]] || { echo "far: WRONG" >&2; cat run.log >&2; exit 1; }
    printf '%-34s %8.3f s %8d MiB\n' "patch apply far.bps (1 GiB)" "$t" $((m / 1024))
    rm -f far.out far.bps empty.bin
fi
