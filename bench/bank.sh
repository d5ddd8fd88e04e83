#!/usr/bin/env bash
# Times `bank` placing eight 512 KiB images in a 27C322 (4 MiB) against a durable copy of the
# same 4 MiB (cp, then sync of the file and of its directory, as bank flushes both), in
# interleaved rounds with the outputs deleted between them, and prints the medians and their
# ratio.
#   bench/bank.sh [BUILD]        ROUNDS (default 9) sets the rounds
set -euo pipefail
build=${1:-build}
cli=$(realpath "$build/src/cli/morvane-cli")
rounds=${ROUNDS:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
images=()
for k in 0 1 2 3 4 5 6 7; do
    head -c $((512 * 1024)) /dev/urandom >"img$k.bin"
    images+=("img$k.bin")
done
cat "${images[@]}" >whole.bin
now() { date +%s.%N; }
bank_times=()
copy_times=()
for ((r = 0; r < rounds; r++)); do
    sync
    t0=$(now)
    "$cli" bank --quiet --size 27C322 -o chip.bin "${images[@]}"
    t1=$(now)
    cp whole.bin copy.bin && sync copy.bin .
    t2=$(now)
    bank_times+=("$(echo "$t1 - $t0" | bc)")
    copy_times+=("$(echo "$t2 - $t1" | bc)")
    cmp -s chip.bin whole.bin || { echo "bank's chip differs from the images in order" >&2; exit 1; }
    rm -f chip.bin copy.bin
done
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
bank=$(median "${bank_times[@]}")
copy=$(median "${copy_times[@]}")
echo "bank of eight 512 KiB images in a 27C322: ${bank} s; cp + sync (file and directory) of 4 MiB: ${copy} s;" \
    "ratio $(echo "scale=2; $bank / $copy" | bc)"
