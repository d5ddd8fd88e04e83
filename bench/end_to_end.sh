#!/usr/bin/env bash
# End-to-end timings of morvane-cli against cp, dd and objcopy on the same file.
#
#   bench/end_to_end.sh [BUILD_DIR]
#   environment: SIZES_MIB="256 2048"  ROUNDS=9  BIG_ROUNDS=5  MANY_ROUNDS=9  WORK_DIR=(mktemp)
#                PARTS="words many chips sums lines" (the parts to run)  CHIP_MIB=256
#                LINES_MIB=256
#                SUMS_MIB=1024  STAMP_MIB=256  HEX_MIB=256 (the part "hex", not run by default)
#
# Protocol: every command writes a new output file. Each output is deleted as soon as its run
# is timed (and checked), so every run starts from the same machine: only the source in the
# page cache, not the outputs of the commands before it (at 2 GiB those would fill most of the
# memory, and how much of it each run had to win back depended on the order). Before each timed
# run everything is flushed (sync) and the machine rests 3 s (freed memory goes back to the host
# within about a second, and touching it again is slow). Each round runs every command once, in
# a fresh random order. Each size is measured twice: with the source in the page cache, and with
# it evicted (POSIX_FADV_DONTNEED) before every run. Rounds: ROUNDS at sizes up to 256 MiB,
# BIG_ROUNDS above. In the last round each output is checked against the digest of an
# independent reference (dd, objcopy) or, for jobs without one, by running the job again on it
# (each is its own inverse) and comparing with the source. A last case times 1000 files of
# 64 KiB in one morvane-cli command against cp of the same files followed by one `sync -f`.
# The chip-set part times `split --ways 2` and `interleave` of a CHIP_MIB image against
# `srec_cat -split` / `-unsplit` (two commands for the two chips) and `objcopy --interleave`
# (--byte=0 and --byte=1), each of those followed by a sync of its outputs, since morvane-cli's
# are flushed too; cached and evicted (the chips too) as above, checked against objcopy's chips.
#
# The checksum part times `sum --algo crc32` of a SUMS_MIB image (cached) against
# `cksum -a crc` (coreutils, with the CPU's carry-less multiply) and `srec_cat -crc32-b-e`
# (writing only the field), and `stamp --algo crc32 --append` of a STAMP_MIB image
# against `cp` + `sync` of it; the values are checked against each other (srec_cat's appended
# field, stamp's, sum's).
#
# The record-file part (hex) times `convert --to ihex` and `--to srec` of a HEX_MIB binary, and
# `convert --to bin` of each result back, against `objcopy -I binary -O ihex|srec` (and
# `-I ihex|srec -O binary`) and srec_cat doing the same, each peer followed by a sync of its output
# (morvane-cli flushes its results durably); the references are the durable copies (cp + sync)
# of the hex text, the S-records and the binary. Source cached. Each output is checked: the
# morvane-cli text against objcopy's byte for byte (the default --hex-style objcopy), srec_cat's
# against `convert --hex-style srec_cat`, every binary against the source.
#
# Printed per command: median, min and max seconds, the ratios of the median to `cp + sync FILE`
# and to `dd conv=swab`, the peak memory (max RSS) and the load average around each table.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --bench
build=$(realpath "${1:-build}")
sizes=${SIZES_MIB:-256 2048}
rounds=${ROUNDS:-9}
big_rounds=${BIG_ROUNDS:-5}
many_rounds=${MANY_ROUNDS:-9}
parts=" ${PARTS:-words many chips sums lines} "
chip_mib=${CHIP_MIB:-256}
sums_mib=${SUMS_MIB:-1024}
stamp_mib=${STAMP_MIB:-256}
lines_mib=${LINES_MIB:-256}
hex_mib=${HEX_MIB:-256}
wanted() { [[ $parts == *" $1 "* ]]; }
rest_seconds=3
many_files=1000
many_kib=64

cli="$build/src/cli/morvane-cli"
if [[ ! -x "$cli" ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build "$build" --target morvane-cli
fi

work=${WORK_DIR:-$(mktemp -d -p "${TMPDIR:-/var/tmp}" morvane-bench.XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
src="$work/image.bin"
out="$work/out"

evict() { dd if="$1" iflag=nocache count=0 status=none; }
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

# The inputs of the commands, evicted before each run of the evicted tables.
evicted_files=("$src")

# name -> command; name -> the output it writes (deleted before each run).
declare -A commands outputs
define() { commands[$1]=$2; outputs[$1]=$3; }
define cp "cp '$src' '$out/cp'" "$out/cp"
define cp_sync "cp '$src' '$out/cps' && sync '$out/cps'" "$out/cps"
define dd_swab "dd if='$src' of='$out/dd' bs=4M conv=swab status=none" "$out/dd"
define dd_swab_fsync "dd if='$src' of='$out/ddf' bs=4M conv=swab,fsync status=none" "$out/ddf"
define objcopy "objcopy -I binary -O binary --reverse-bytes=2 '$src' '$out/objcopy'" \
    "$out/objcopy"
define swap_word "'$cli' swap --word --quiet --out '$out/sw' '$src'" "$out/sw/image.bin.100"
define swap_long "'$cli' swap --long --quiet --out '$out/sl' '$src'" "$out/sl/image.bin.101"
define logic_xor "'$cli' logic --xor --data A55A --quiet --out '$out/lx' '$src'" \
    "$out/lx/image.bin.401"
define reverse_byte "'$cli' reverse --byte --quiet --out '$out/rb' '$src'" \
    "$out/rb/image.bin.300"
order=(cp cp_sync dd_swab dd_swab_fsync objcopy swap_word swap_long logic_xor reverse_byte)

# Runs `name` once after the rest; appends seconds and peak KiB to times[name], peaks[name].
# With check=1 its output is checked (check_output); then it is deleted.
declare -A times peaks cpu
timed_run() {
    local name=$1 evicted=$2 check=$3
    sync
    sleep "$rest_seconds"
    if [[ $evicted == 1 ]]; then
        for file in "${evicted_files[@]}"; do
            evict "$file"
        done
    fi
    local start end kib
    start=$(date +%s%N)
    /usr/bin/time -f "%M %U %S" -o "$work/peak" bash -c "${commands[$name]}" >/dev/null
    end=$(date +%s%N)
    local user sys
    read -r kib user sys < <(tail -1 "$work/peak")
    times[$name]+="$(((end - start) / 1000)) "
    cpu[$name]+="$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1e6 }') "
    if [[ -z "${peaks[$name]:-}" || $kib -gt ${peaks[$name]} ]]; then
        peaks[$name]=$kib
    fi
    if [[ $check == 1 ]]; then
        check_output "$name"
    fi
    rm -rf "${outputs[$name]}"
}

# Median, min and max of microsecond values, printed in seconds.
stats() { tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -n |
    awk '{a[NR]=$1} END {printf "%.3f %.3f %.3f\n", a[int((NR+1)/2)]/1e6, a[1]/1e6, a[NR]/1e6}'; }

digest() { sha256sum | cut -d' ' -f1; }

# Digests of the expected outputs of the current source: expected[source], [swab], [swab4].
declare -A expected
expect_outputs() {
    expected[source]=$(digest <"$src")
    expected[swab]=$(dd if="$src" bs=4M conv=swab status=none | digest)
    objcopy -I binary -O binary --reverse-bytes=4 "$src" "$work/objcopy4"
    expected[swab4]=$(digest <"$work/objcopy4")
    rm -f "$work/objcopy4"
}

# Fails the benchmark when the output of `name` is not what it should be.
check_output() {
    local name=$1 want got=
    case $name in
    cp | cp_sync) want=source ;;
    dd_swab | dd_swab_fsync | objcopy | swap_word) want=swab ;;
    swap_long) want=swab4 ;;
    # Each is its own inverse: run again on the output, the source comes back.
    logic_xor)
        want=source
        got=$("$cli" logic --xor --data A55A --quiet -o - "${outputs[$name]}" | digest)
        ;;
    reverse_byte)
        want=source
        got=$("$cli" reverse --byte --quiet -o - "${outputs[$name]}" | digest)
        ;;
    many_cli)
        for ((i = 0; i < many_files; i++)); do
            dd if="$work/many/f$i.bin" conv=swab status=none | cmp - "$out/mcli/f$i.bin.100"
        done
        return
        ;;
    many_cp) return ;;
    # Data lines undone to the chip, pair swaps of address lines again: the source comes back.
    lines_data)
        want=source
        got=$("$cli" lines --to-chip --data-bits 0-7 --quiet -o - "${outputs[$name]}" | digest)
        ;;
    lines_words)
        want=source
        got=$("$cli" lines --to-chip --word --data-bits 14-0,15 --xor 5AA5 --quiet -o - \
            "${outputs[$name]}" | digest)
        ;;
    lines_addr_blocks | lines_addr_runs)
        want=source
        local swap=A14,A15
        [[ $name == lines_addr_runs ]] && swap=A1,A23
        got=$("$cli" lines --swap "$swap" --quiet -o - "${outputs[$name]}" | digest)
        ;;
    split2) check_chips "$out/split/image.bin.even" "$out/split/image.bin.odd" && return ;;
    srec_split) check_chips "$out/srec/even" "$out/srec/odd" && return ;;
    objcopy_split) check_chips "$out/oc/even" "$out/oc/odd" && return ;;
    interleave2 | srec_unsplit) want=source ;;
    # Record files: objcopy's text (and srec_cat's) as the reference, binaries the source.
    to_ihex | objcopy_ihex) want=ihex ;;
    to_srec | objcopy_srec) want=srec ;;
    srec_cat_ihex) want=srec_cat_ihex ;;
    srec_cat_srec) want=srec_cat_srec ;;
    cp_sync_ihex) want=ihex ;;
    cp_sync_srec) want=srec ;;
    from_ihex | from_srec | objcopy_from_ihex | objcopy_from_srec | srec_cat_from_ihex | \
        srec_cat_from_srec) want=source ;;
    # The CRC-32 three ways: sum's line, the field srec_cat appends, the field stamp appends.
    sum_crc32 | cksum_crc | srec_crc32 | stamp_crc32)
        case $name in
        sum_crc32) got=$("$cli" sum --algo crc32 "$src" | sed 's/.*=//') ;;
        srec_crc32) got=$(od -An -tx1 "${outputs[$name]}" | tr -d ' \n' | tr a-f A-F) ;;
        stamp_crc32)
            got=$(tail -c4 "${outputs[$name]}" | od -An -tx1 | tr -d ' \n' | tr a-f A-F)
            cmp -n $((stamp_mib << 20)) "$src" "${outputs[$name]}"
            ;;
        cksum_crc) return ;;
        esac
        if [[ $got != "${expected[crc32]}" ]]; then
            echo "$name: CRC-32 $got, expected ${expected[crc32]}" >&2
            exit 1
        fi
        return
        ;;
    esac
    got=${got:-$(digest <"${outputs[$name]}")}
    if [[ $got != "${expected[$want]}" ]]; then
        echo "$name: wrong output" >&2
        exit 1
    fi
}

# The CRC-32 of a file as gzip's trailer has it (little-endian), in upper-case hex.
crc32_by_gzip() {
    gzip -1 -c "$1" | tail -c8 | head -c4 | od -An -tx1 |
        awk '{ print toupper($4 $3 $2 $1) }'
}

# The even and odd chips of a split against objcopy's.
check_chips() {
    if [[ $(digest <"$1") != "${expected[even]}" || $(digest <"$2") != "${expected[odd]}" ]]; then
        echo "$1, $2: wrong chips" >&2
        exit 1
    fi
}

# The ratios are to cp_sync and dd_swab, or to the command REFERENCE when given.
print_table() {
    local title=$1 reference=${2:-cp_sync}
    printf '\n%s\n' "$title"
    printf '%-14s %8s %8s %8s %10s %10s %9s\n' command median min max "vs ${reference/_/+}" "vs dd swab" "peak MiB"
    local cps dd
    cps=$(stats "${times[$reference]}" | cut -d' ' -f1)
    dd=0
    if [[ -n ${times[dd_swab]:-} ]]; then
        dd=$(stats "${times[dd_swab]}" | cut -d' ' -f1)
    fi
    for name in "${order[@]}"; do
        read -r med min max < <(stats "${times[$name]}")
        awk -v n="$name" -v m="$med" -v lo="$min" -v hi="$max" -v c="$cps" -v d="$dd" \
            -v p="${peaks[$name]}" \
            'BEGIN { vd = d > 0 ? sprintf("%9.2fx", m/d) : sprintf("%10s", "-")
                     printf "%-14s %8.3f %8.3f %8.3f %9.2fx %s %9.1f\n", n, m, lo, hi, m/c, vd, p/1024 }'
    done
}

for size_mib in $(wanted words && echo "$sizes"); do
    n=$rounds
    if ((size_mib > 256)); then
        n=$big_rounds
    fi
    rm -rf "$out"
    mkdir -p "$out"
    head -c $((size_mib << 20)) /dev/urandom >"$src"
    expect_outputs
    for evicted in 0 1; do
        times=()
        peaks=()
        load_before=$(loadavg)
        for ((round = 0; round < n; round++)); do
            for name in $(printf '%s\n' "${order[@]}" | shuf); do
                timed_run "$name" "$evicted" $((round == n - 1))
            done
        done
        kind=$([[ $evicted == 1 ]] && echo "source evicted before each run" || echo "source cached")
        print_table "$size_mib MiB, $kind, $n rounds (load average before: $load_before, after: $(loadavg))"
    done
done

# Chip sets: one image split into even and odd chips and joined again.
if wanted chips; then
    rm -rf "$out" "$work/chips"
    mkdir -p "$out" "$work/chips"
    head -c $((chip_mib << 20)) /dev/urandom >"$src"
    chips="$work/chips"
    objcopy -I binary -O binary --interleave=2 --byte=0 "$src" "$chips/even"
    objcopy -I binary -O binary --interleave=2 --byte=1 "$src" "$chips/odd"
    expected[source]=$(digest <"$src")
    expected[even]=$(digest <"$chips/even")
    expected[odd]=$(digest <"$chips/odd")
    evicted_files=("$src" "$chips/even" "$chips/odd")
    define split2 "'$cli' split --ways 2 --quiet --out '$out/split' '$src'" "$out/split"
    define srec_split "mkdir -p '$out/srec' &&
        srec_cat '$src' -binary -split 2 0 -o '$out/srec/even' -binary &&
        srec_cat '$src' -binary -split 2 1 -o '$out/srec/odd' -binary &&
        sync '$out/srec/even' '$out/srec/odd'" "$out/srec"
    define objcopy_split "mkdir -p '$out/oc' &&
        objcopy -I binary -O binary --interleave=2 --byte=0 '$src' '$out/oc/even' &&
        objcopy -I binary -O binary --interleave=2 --byte=1 '$src' '$out/oc/odd' &&
        sync '$out/oc/even' '$out/oc/odd'" "$out/oc"
    define interleave2 "'$cli' interleave --quiet -o '$out/joined' '$chips/even' '$chips/odd'" \
        "$out/joined"
    define srec_unsplit "srec_cat '$chips/even' -binary -unsplit 2 0 '$chips/odd' -binary \
        -unsplit 2 1 -o '$out/sjoined' -binary && sync '$out/sjoined'" "$out/sjoined"
    order=(cp_sync split2 srec_split objcopy_split interleave2 srec_unsplit)
    for evicted in 0 1; do
        times=()
        peaks=()
        load_before=$(loadavg)
        for ((round = 0; round < rounds; round++)); do
            for name in $(printf '%s\n' "${order[@]}" | shuf); do
                timed_run "$name" "$evicted" $((round == rounds - 1))
            done
        done
        kind=$([[ $evicted == 1 ]] && echo "inputs evicted before each run" || echo "inputs cached")
        print_table "Chip sets, $chip_mib MiB, $kind, $rounds rounds (load average before: $load_before, after: $(loadavg))"
    done
    evicted_files=("$src")
fi

# Checksums: sum of a cached image against cksum and srec_cat; stamp against a durable copy.
if wanted sums; then
    rm -rf "$out"
    mkdir -p "$out"
    head -c $((sums_mib << 20)) /dev/urandom >"$src"
    expected[crc32]=$(crc32_by_gzip "$src")
    define sum_crc32 "'$cli' sum --algo crc32 '$src' >/dev/null" "$out/none"
    define cksum_crc "cksum -a crc '$src' >/dev/null" "$out/none"
    # Only the field is written: cropped and moved to address 0.
    define srec_crc32 "srec_cat '$src' -binary -crc32-b-e $((sums_mib << 20)) \
        -crop $((sums_mib << 20)) $(((sums_mib << 20) + 4)) -offset -$((sums_mib << 20)) \
        -o '$out/srec' -binary" "$out/srec"
    order=(cksum_crc sum_crc32 srec_crc32)
    times=()
    peaks=()
    load_before=$(loadavg)
    for ((round = 0; round < rounds; round++)); do
        for name in $(printf '%s\n' "${order[@]}" | shuf); do
            timed_run "$name" 0 $((round == rounds - 1))
        done
    done
    print_table "sum --algo crc32, $sums_mib MiB, source cached, $rounds rounds (load average before: $load_before, after: $(loadavg))" cksum_crc

    head -c $((stamp_mib << 20)) /dev/urandom >"$src"
    expected[source]=$(digest <"$src")
    expected[crc32]=$(crc32_by_gzip "$src")
    define stamp_crc32 "'$cli' stamp --algo crc32 --append --quiet --out '$out/st' '$src'" \
        "$out/st/image.bin.stm"
    order=(cp_sync stamp_crc32)
    times=()
    peaks=()
    load_before=$(loadavg)
    for ((round = 0; round < rounds; round++)); do
        for name in $(printf '%s\n' "${order[@]}" | shuf); do
            timed_run "$name" 0 $((round == rounds - 1))
        done
    done
    print_table "stamp --algo crc32 --append, $stamp_mib MiB, source cached, $rounds rounds (load average before: $load_before, after: $(loadavg))"
fi

# Lines: data lines through the chunk loop (bytes, and words with a key); address lines with A0
# in place, as 64 KiB blocks rearranged in memory (A14<->A15) and as runs of 2 bytes in 16 MiB
# blocks read where they lie (A1<->A23); each against a durable copy of the same file, with
# `swap --word` of it beside them as the word jobs' figure.
if wanted lines; then
    rm -rf "$out"
    mkdir -p "$out"
    head -c $((lines_mib << 20)) /dev/urandom >"$src"
    expected[source]=$(digest <"$src")
    expected[swab]=$(dd if="$src" bs=4M conv=swab status=none | digest)
    define lines_data "'$cli' lines --data-bits 0-7 --quiet --out '$out/ld' '$src'" \
        "$out/ld/image.bin.lin"
    define lines_words \
        "'$cli' lines --word --data-bits 14-0,15 --xor 5AA5 --quiet --out '$out/lw' '$src'" \
        "$out/lw/image.bin.lin"
    define lines_addr_blocks "'$cli' lines --swap A14,A15 --quiet --out '$out/lb' '$src'" \
        "$out/lb/image.bin.lin"
    define lines_addr_runs "'$cli' lines --swap A1,A23 --quiet --out '$out/lr' '$src'" \
        "$out/lr/image.bin.lin"
    order=(cp_sync swap_word lines_data lines_words lines_addr_blocks lines_addr_runs)
    times=()
    peaks=()
    load_before=$(loadavg)
    for ((round = 0; round < rounds; round++)); do
        for name in $(printf '%s\n' "${order[@]}" | shuf); do
            timed_run "$name" 0 $((round == rounds - 1))
        done
    done
    print_table "lines, $lines_mib MiB, source cached, $rounds rounds (load average before: $load_before, after: $(loadavg))"
fi

# Record files: a binary written as Intel HEX and S-records and read back, against objcopy and
# srec_cat (each followed by a sync of its output) and the durable copies of the outputs.
if wanted hex; then
    rm -rf "$out" "$work/hex"
    mkdir -p "$out" "$work/hex"
    head -c $((hex_mib << 20)) /dev/urandom >"$src"
    hex="$work/hex"
    # objcopy names the S0 record after the output as given: the same base name everywhere.
    (cd "$hex" && objcopy -I binary -O ihex "$src" image.hex &&
        objcopy -I binary -O srec "$src" image.srec)
    expected[source]=$(digest <"$src")
    expected[ihex]=$(digest <"$hex/image.hex")
    expected[srec]=$(digest <"$hex/image.srec")
    expected[srec_cat_ihex]=$("$cli" convert --to ihex --hex-style srec_cat --quiet -o - "$src" |
        digest)
    expected[srec_cat_srec]=$("$cli" convert --to srec --hex-style srec_cat --quiet -o - "$src" |
        digest)
    define cp_sync_ihex "cp '$hex/image.hex' '$out/cph' && sync '$out/cph'" "$out/cph"
    define cp_sync_srec "cp '$hex/image.srec' '$out/cpr' && sync '$out/cpr'" "$out/cpr"
    define to_ihex "mkdir -p '$out/mi' && '$cli' convert --to ihex --quiet -o '$out/mi/image.hex' '$src'" "$out/mi"
    define to_srec "mkdir -p '$out/ms' && '$cli' convert --to srec --quiet -o '$out/ms/image.srec' '$src'" "$out/ms"
    define objcopy_ihex "mkdir -p '$out/oi' && cd '$out/oi' &&
        objcopy -I binary -O ihex '$src' image.hex && sync image.hex" "$out/oi"
    define objcopy_srec "mkdir -p '$out/os' && cd '$out/os' &&
        objcopy -I binary -O srec '$src' image.srec && sync image.srec" "$out/os"
    define srec_cat_ihex "srec_cat '$src' -binary -o '$out/sci' -intel && sync '$out/sci'" \
        "$out/sci"
    define srec_cat_srec "srec_cat '$src' -binary -o '$out/scs' -motorola && sync '$out/scs'" \
        "$out/scs"
    define from_ihex "'$cli' convert --to bin --quiet -o '$out/fi' '$hex/image.hex'" "$out/fi"
    define from_srec "'$cli' convert --to bin --quiet -o '$out/fs' '$hex/image.srec'" "$out/fs"
    define objcopy_from_ihex "objcopy -I ihex -O binary '$hex/image.hex' '$out/ofi' &&
        sync '$out/ofi'" "$out/ofi"
    define objcopy_from_srec "objcopy -I srec -O binary '$hex/image.srec' '$out/ofs' &&
        sync '$out/ofs'" "$out/ofs"
    define srec_cat_from_ihex "srec_cat '$hex/image.hex' -intel -o '$out/sfi' -binary &&
        sync '$out/sfi'" "$out/sfi"
    define srec_cat_from_srec "srec_cat '$hex/image.srec' -motorola -o '$out/sfs' -binary &&
        sync '$out/sfs'" "$out/sfs"
    # The file each output is found in (a directory's for the named S-records).
    declare -A hex_file=([to_ihex]="$out/mi/image.hex" [to_srec]="$out/ms/image.srec"
        [objcopy_ihex]="$out/oi/image.hex" [objcopy_srec]="$out/os/image.srec")
    # Each command's durable copy and objcopy's command for the same direction.
    declare -A hex_copy=(
        [to_ihex]=cp_sync_ihex [objcopy_ihex]=cp_sync_ihex [srec_cat_ihex]=cp_sync_ihex
        [to_srec]=cp_sync_srec [objcopy_srec]=cp_sync_srec [srec_cat_srec]=cp_sync_srec
        [cp_sync_ihex]=cp_sync_ihex [cp_sync_srec]=cp_sync_srec [cp_sync]=cp_sync
        [from_ihex]=cp_sync [objcopy_from_ihex]=cp_sync [srec_cat_from_ihex]=cp_sync
        [from_srec]=cp_sync [objcopy_from_srec]=cp_sync [srec_cat_from_srec]=cp_sync)
    declare -A hex_peer=(
        [to_ihex]=objcopy_ihex [objcopy_ihex]=objcopy_ihex [srec_cat_ihex]=objcopy_ihex
        [to_srec]=objcopy_srec [objcopy_srec]=objcopy_srec [srec_cat_srec]=objcopy_srec
        [from_ihex]=objcopy_from_ihex [objcopy_from_ihex]=objcopy_from_ihex
        [srec_cat_from_ihex]=objcopy_from_ihex [from_srec]=objcopy_from_srec
        [objcopy_from_srec]=objcopy_from_srec [srec_cat_from_srec]=objcopy_from_srec)
    order=(cp_sync cp_sync_ihex cp_sync_srec to_ihex objcopy_ihex srec_cat_ihex to_srec
        objcopy_srec srec_cat_srec from_ihex objcopy_from_ihex srec_cat_from_ihex from_srec
        objcopy_from_srec srec_cat_from_srec)
    times=()
    peaks=()
    load_before=$(loadavg)
    for ((round = 0; round < rounds; round++)); do
        for name in $(printf '%s\n' "${order[@]}" | shuf); do
            if [[ -n ${hex_file[$name]:-} ]]; then
                # Checked by its file, deleted by its directory.
                saved=${outputs[$name]}
                outputs[$name]=${hex_file[$name]}
                timed_run "$name" 0 $((round == rounds - 1))
                rm -rf "$saved"
                outputs[$name]=$saved
            else
                timed_run "$name" 0 $((round == rounds - 1))
            fi
        done
    done
    printf '\nRecord files, %d MiB binary, source cached, %d rounds (load average before: %s, after: %s)\n' \
        "$hex_mib" "$rounds" "$load_before" "$(loadavg)"
    printf '%-19s %8s %8s %8s %13s %12s %9s\n' command median min max "vs durable cp" "vs objcopy" \
        "peak MiB"
    for name in "${order[@]}"; do
        read -r med min max < <(stats "${times[$name]}")
        ref=$(stats "${times[${hex_copy[$name]}]}" | cut -d' ' -f1)
        peer=0
        if [[ -n ${hex_peer[$name]:-} ]]; then
            peer=$(stats "${times[${hex_peer[$name]}]}" | cut -d' ' -f1)
        fi
        awk -v n="$name" -v m="$med" -v lo="$min" -v hi="$max" -v c="$ref" -v o="$peer" \
            -v p="${peaks[$name]}" \
            'BEGIN { vo = o > 0 ? sprintf("%11.2fx", m/o) : sprintf("%12s", "-")
                     printf "%-19s %8.3f %8.3f %8.3f %12.2fx %s %9.1f\n", n, m, lo, hi, m/c, vo, p/1024 }'
    done
    rm -rf "$hex"
fi

wanted many || exit 0
# Many small files in one command, against cp of the same files and one flush of the file system.
rm -rf "$out" "$work/many"
mkdir -p "$out" "$work/many"
for ((i = 0; i < many_files; i++)); do
    head -c $((many_kib << 10)) /dev/urandom >"$work/many/f$i.bin"
done
many_list=$(printf "'%s' " "$work"/many/*.bin)
define many_cli "'$cli' swap --word --quiet --out '$out/mcli' $many_list" "$out/mcli"
define many_cp "mkdir -p '$out/mcp' && cp $many_list '$out/mcp/' && sync -f '$out/mcp'" "$out/mcp"
times=()
peaks=()
load_before=$(loadavg)
for ((round = 0; round < many_rounds; round++)); do
    for name in $(printf '%s\n' many_cli many_cp | shuf); do
        timed_run "$name" 0 $((round == many_rounds - 1))
    done
done
printf '\n%d files of %d KiB in one command, %d rounds (load average before: %s, after: %s)\n' \
    "$many_files" "$many_kib" "$many_rounds" "$load_before" "$(loadavg)"
printf '%-14s %8s %8s %8s %12s %9s\n' command median min max "vs cp+sync -f" "peak MiB"
cpm=$(stats "${times[many_cp]}" | cut -d' ' -f1)
for name in many_cli many_cp; do
    read -r med min max < <(stats "${times[$name]}")
    awk -v n="$name" -v m="$med" -v lo="$min" -v hi="$max" -v c="$cpm" -v p="${peaks[$name]}" \
        'BEGIN { printf "%-14s %8.3f %8.3f %8.3f %11.2fx %9.1f\n", n, m, lo, hi, m/c, p/1024 }'
done
# Where the time goes: the CPU the commands took (user and system, median) and the rest, spent
# waiting (for the disk, the journal, the flush); and the system calls each file costs.
for name in many_cli many_cp; do
    read -r med _ _ < <(stats "${times[$name]}")
    read -r busy _ _ < <(stats "${cpu[$name]}")
    calls=-
    if command -v strace >/dev/null; then
        rm -rf "${outputs[$name]}"
        strace -f -c -o "$work/calls" bash -c "${commands[$name]}" >/dev/null
        calls=$(awk '$NF == "total" { print $4 }' "$work/calls")
        rm -rf "${outputs[$name]}"
    fi
    awk -v n="$name" -v m="$med" -v b="$busy" -v k="$calls" -v f="$many_files" \
        'BEGIN { printf "%-14s where the time goes: %.3f s CPU, %.3f s waiting; %s system calls a file\n",
                 n, b, m - b, k == "-" ? "-" : sprintf("%.1f", k / f) }'
done
