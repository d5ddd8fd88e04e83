#!/usr/bin/env bash
# Times morvane-cli end to end on a 256 MiB file against dd, objcopy and cp on the same file,
# runs interleaved, and prints median seconds, ratios and morvane-cli's peak memory.
#   bench/end_to_end.sh [BUILD_DIR] [RUNS] [SIZE_MIB]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --bench
build=${1:-build}
runs=${2:-7}
size_mib=${3:-256}
cli="$build/src/cli/morvane-cli"
if [[ ! -x "$cli" ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build "$build" --target morvane-cli
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$work/image.bin"
head -c $((size_mib << 20)) /dev/urandom >"$src"
mkdir -p "$work/out"

declare -A commands=(
    [cp]="cp '$src' '$work/out/copy'"
    [dd_swab]="dd if='$src' of='$work/out/dd' bs=4M conv=swab status=none"
    [objcopy]="objcopy -I binary -O binary --reverse-bytes=2 '$src' '$work/out/objcopy'"
    [swap_word]="'$cli' swap --word --quiet --out '$work/out' '$src'"
    [swap_long]="'$cli' swap --long --quiet --out '$work/out' '$src'"
    [logic_xor]="'$cli' logic --xor --data A55A --quiet --out '$work/out' '$src'"
    [reverse_byte]="'$cli' reverse --byte --quiet --out '$work/out' '$src'"
)
order=(cp dd_swab objcopy swap_word swap_long logic_xor reverse_byte)
declare -A times peaks

# One untimed round so that every output exists (the timed runs overwrite) and caches are warm.
for name in "${order[@]}"; do
    bash -c "${commands[$name]}"
done
count=${#order[@]}
for ((run = 0; run < runs; run++)); do
    # The order rotates from run to run, so that no command always follows the same one.
    for ((i = 0; i < count; i++)); do
        name=${order[$(((i + run) % count))]}
        # Each command starts with no other command's writes still pending, so that the one
        # that flushes its output to disk (morvane-cli does) does not wait for the others'.
        sync
        read -r seconds kib < <(/usr/bin/time -f "%e %M" bash -c "${commands[$name]}" 2>&1 >/dev/null | tail -1)
        times[$name]+="$seconds "
        peaks[$name]=$kib
    done
done

median() { tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf '%s MiB, %s runs each, medians\n' "$size_mib" "$runs"
printf '%-14s %8s %10s %10s %10s %10s\n' command seconds "vs cp" "vs dd" "vs objcopy" "peak MiB"
cp_s=$(median "${times[cp]}")
dd_s=$(median "${times[dd_swab]}")
ob_s=$(median "${times[objcopy]}")
for name in "${order[@]}"; do
    s=$(median "${times[$name]}")
    awk -v n="$name" -v s="$s" -v c="$cp_s" -v d="$dd_s" -v o="$ob_s" -v p="${peaks[$name]}" \
        'BEGIN { printf "%-14s %8.3f %9.2fx %9.2fx %9.2fx %10.1f\n", n, s, s/c, s/d, s/o, p/1024 }'
done
awk -v p="${peaks[swap_word]}" -v m="$size_mib" \
    'BEGIN { printf "morvane-cli peak memory: %.2f x the file size\n", p / 1024 / m }'
