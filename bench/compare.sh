#!/usr/bin/env bash
# compare, compare --reads and verify against cmp on the same files, cached.
#
#   bench/compare.sh [BUILD_DIR]
#   environment: SIZE_MIB=256  ROUNDS=7  WORK_DIR=(mktemp)
#
# Two identical random images of SIZE_MIB (so that cmp and compare both read everything):
# `cmp GOOD OTHER` against `morvane-cli compare GOOD OTHER` and `morvane-cli verify GOOD OTHER`;
# three reads of which one differs in one bit: `cmp` of the first two against
# `morvane-cli compare --reads R1 R2 R3 -o MAJ` (which reads all three and writes the majority).
# Each round runs the commands once in a fresh random order, after a sync and a rest; printed:
# the median, min and max seconds, the median's ratio to cmp's, and the peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --bench
build=$(realpath "${1:-build}")
size_mib=${SIZE_MIB:-256}
rounds=${ROUNDS:-7}
cli="$build/src/cli/morvane-cli"
[[ -x $cli ]] || { echo "no $cli: build first" >&2; exit 2; }
work=${WORK_DIR:-$(mktemp -d -p "${TMPDIR:-/var/tmp}" morvane-compare.XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

head -c $((size_mib << 20)) /dev/urandom >"$work/good.bin"
cp "$work/good.bin" "$work/other.bin"
cp "$work/good.bin" "$work/r1.bin"
cp "$work/good.bin" "$work/r2.bin"
cp "$work/good.bin" "$work/r3.bin"
printf '\x5a' | dd of="$work/r3.bin" bs=1 seek=$((size_mib << 19)) conv=notrunc status=none
cat "$work"/*.bin >/dev/null # all cached

declare -A commands=(
    [cmp]="cmp $work/good.bin $work/other.bin"
    [compare]="$cli compare --quiet $work/good.bin $work/other.bin"
    [verify]="$cli verify --quiet $work/good.bin $work/other.bin"
    [cmp-reads]="cmp $work/r1.bin $work/r2.bin"
    [reads]="$cli compare --reads --quiet -o $work/maj.bin $work/r1.bin $work/r2.bin $work/r3.bin"
)
declare -A times memory
for ((round = 0; round < rounds; round++)); do
    for name in $(printf '%s\n' "${!commands[@]}" | shuf); do
        rm -f "$work/maj.bin"
        sync
        sleep 1
        # The exit code says identical or not; the time is what is measured.
        /usr/bin/time -o "$work/time" -f '%e %M' ${commands[$name]} >/dev/null 2>&1 || true
        out=$(tail -1 "$work/time")
        times[$name]+="${out% *} "
        memory[$name]=${out#* }
    done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)], v[1], v[NR] }'; }
read -r cmp_median _ _ <<<"$(median <<<"${times[cmp]}")"
printf '%-10s %8s %8s %8s %8s %10s\n' command median min max "x cmp" "max RSS"
for name in cmp compare verify cmp-reads reads; do
    read -r m lo hi <<<"$(median <<<"${times[$name]}")"
    printf '%-10s %8s %8s %8s %8.2f %7s KiB\n' "$name" "$m" "$lo" "$hi" \
        "$(awk -v a="$m" -v b="$cmp_median" 'BEGIN { print (b > 0 ? a / b : 0) }')" "${memory[$name]}"
done
