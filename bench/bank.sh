#!/usr/bin/env bash
# Times `bank` placing eight 512 KiB images in a 27C322 (4 MiB), `fit` of the same 4 MiB to the
# 27C322 and `split --ways 2` of it, against a durable copy of the 4 MiB (cp, then sync of the
# file and of its directory, as morvane-cli flushes both), in interleaved rounds: every round
# runs each command once, in an order that turns by one each round, with the outputs deleted
# after each is checked. Prints each command's median, min and max, its median's ratio to
# cp + sync, and the load average before and after.
#   bench/bank.sh [BUILD]        ROUNDS (default 60) sets the rounds
set -euo pipefail
build=${1:-build}
cli=$(realpath "$build/src/cli/morvane-cli")
rounds=${ROUNDS:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
images=()
for k in 0 1 2 3 4 5 6 7; do
    head -c $((512 * 1024)) /dev/urandom >"img$k.bin"
    images+=("img$k.bin")
done
cat "${images[@]}" >whole.bin
mkdir chips
# The chips split should write, made independently: the even and the odd bytes.
perl -0777 -ne 'print pack("C*", (unpack("C*", $_))[map { 2 * $_ } 0 .. length($_) / 2 - 1])' \
    whole.bin >even.ref
perl -0777 -ne 'print pack("C*", (unpack("C*", $_))[map { 2 * $_ + 1 } 0 .. length($_) / 2 - 1])' \
    whole.bin >odd.ref

# Each runs its command and checks (then removes) its output. What the commands print (bank's
# table with every image's CRC-32 and SHA-1) is made as usual and dropped.
run_bank() {
    "$cli" bank --size 27C322 -o chip.bin "${images[@]}" >/dev/null
}
check_bank() {
    cmp -s chip.bin whole.bin || { echo "bank's chip differs from the images in order" >&2; exit 1; }
    rm -f chip.bin
}
run_fit() {
    "$cli" fit --size 27C322 -o fit.bin whole.bin >/dev/null
}
check_fit() {
    cmp -s fit.bin whole.bin || { echo "fit's result differs from its image" >&2; exit 1; }
    rm -f fit.bin
}
run_split() {
    "$cli" split --ways 2 --out chips whole.bin >/dev/null
}
check_split() {
    cmp -s chips/whole.bin.even even.ref && cmp -s chips/whole.bin.odd odd.ref ||
        { echo "split's chips differ from the even and odd bytes" >&2; exit 1; }
    rm -f chips/whole.bin.even chips/whole.bin.odd
}
run_copy() {
    cp whole.bin copy.bin && sync copy.bin .
}
check_copy() {
    rm -f copy.bin
}

names=(bank fit split copy)
declare -A times
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((r = 0; r < rounds; r++)); do
    for ((i = 0; i < ${#names[@]}; i++)); do
        name=${names[$(((i + r) % ${#names[@]}))]}
        sync
        t0=$EPOCHREALTIME
        "run_$name"
        t1=$EPOCHREALTIME
        times[$name]+="$(echo "$t1 - $t0" | bc) "
        "check_$name"
    done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# "median min max" of the seconds given.
stats() {
    printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)], a[1], a[NR] }'
}
read -r copy_median _ _ <<<"$(stats ${times[copy]})"
declare -A labels=([bank]="bank, eight 512 KiB images in a 27C322" [fit]="fit of 4 MiB to a 27C322"
    [split]="split --ways 2 of 4 MiB" [copy]="cp + sync (file and directory) of 4 MiB")
echo "$rounds rounds; load average before $load_before, after $load_after"
printf '%-42s %9s %9s %9s %6s\n' "command" "median ms" "min ms" "max ms" "ratio"
for name in "${names[@]}"; do
    read -r median low high <<<"$(stats ${times[$name]})"
    printf '%-42s %9.2f %9.2f %9.2f %6.2f\n' "${labels[$name]}" \
        "$(echo "$median * 1000" | bc)" "$(echo "$low * 1000" | bc)" \
        "$(echo "$high * 1000" | bc)" "$(echo "scale=3; $median / $copy_median" | bc)"
done
