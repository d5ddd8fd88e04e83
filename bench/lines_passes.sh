#!/usr/bin/env bash
# morvane-cli lines with address lines moved far, against a durable copy of the same file.
#
#   bench/lines_passes.sh [BUILD_DIR]
#   environment: SIZES_MIB="256 1024"  ROUNDS=7  REST=1 (seconds before each run)  WORK_DIR
#                OTHER_CLI (a second morvane-cli, timed beside the first and checked against it)
#
# Per size: `--swap A1,A23`, `--swap A0,A27`, 24, 26, 28 and 30 address lines reversed (those
# that fit the file) and a fixed random permutation of all the file's lines, each against
# `cp` + `sync` of the file and its directory. The source stays cached. Each round runs every
# command once in a fresh random order, after a flush and a rest; each output is deleted as
# soon as its run is timed. In the last round every result is checked: the same job to the
# chip on it gives the source back, and OTHER_CLI's result (if given) is the same file.
# Printed per command: median, min and max seconds, the median's ratio to cp + sync, the peak
# memory (max RSS) and the load average.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --bench
build=$(realpath "${1:-build}")
cli="$build/src/cli/morvane-cli"
sizes=${SIZES_MIB:-256 1024}
rounds=${ROUNDS:-7}
rest=${REST:-1}
other=${OTHER_CLI:-}
work=${WORK_DIR:-$(mktemp -d)}
mkdir -p "$work"
src="$work/image.bin"
out="$work/out"
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

for mib in $sizes; do
    n=$(python3 -c "print(($mib << 20).bit_length() - 1)")
    head -c $((mib << 20)) /dev/urandom >"$src"
    declare -A args=()
    args[swap_a1_a23]="--swap A1,A23"
    args[swap_a0_a27]="--swap A0,A27"
    for k in 24 26 28 30; do
        ((k <= n)) && args[reversed_$k]="--address-bits 0-$((k - 1))"
    done
    args[random_$n]="--address-bits $(python3 -c "
import random
lines = list(range($n))
random.Random(1).shuffle(lines)
print(','.join(map(str, lines)))")"
    names=(cp_sync "${!args[@]}")
    if [[ -n $other ]]; then
        for name in "${!args[@]}"; do
            args[other_$name]=${args[$name]}
            names+=("other_$name")
        done
    fi
    declare -A times=() peaks=()
    load_before=$(loadavg)
    for ((round = 0; round < rounds; round++)); do
        for name in $(printf '%s\n' "${names[@]}" | shuf); do
            rm -rf "$out"
            mkdir -p "$out"
            sync
            sleep "$rest"
            start=$(date +%s.%N)
            if [[ $name == cp_sync ]]; then
                peak=$( { /usr/bin/time -f %M cp "$src" "$out/copy.bin" 2>&1 >/dev/null; } )
                sync "$out/copy.bin" "$out"
            else
                exe=$cli
                [[ $name == other_* ]] && exe=$other
                # shellcheck disable=SC2086
                peak=$( { /usr/bin/time -f %M "$exe" lines ${args[$name]} --quiet --out "$out" \
                    "$src" 2>&1 >/dev/null; } )
            fi
            end=$(date +%s.%N)
            times[$name]+="$(python3 -c "print($end - $start)") "
            peaks[$name]=$peak
            if ((round == rounds - 1)) && [[ $name != cp_sync ]]; then
                # shellcheck disable=SC2086
                "$cli" lines --to-chip ${args[$name]} --quiet -o - "$out/image.bin.lin" |
                    cmp - "$src" || { echo "$name: the inverse is not the source" >&2; exit 1; }
                if [[ -n $other && $name != other_* ]]; then
                    # shellcheck disable=SC2086
                    "$other" lines ${args[$name]} --quiet -o - "$src" |
                        cmp - "$out/image.bin.lin" || { echo "$name: results differ" >&2; exit 1; }
                fi
            fi
        done
    done
    echo "lines, $mib MiB ($n lines), source cached, $rounds rounds (load average before: $load_before, after: $(loadavg))"
    python3 - "${names[@]}" <<PY
import statistics, sys
times = {$(for name in "${names[@]}"; do printf "'%s': [%s], " "$name" "${times[$name]// /, }"; done)}
peaks = {$(for name in "${names[@]}"; do printf "'%s': %s, " "$name" "${peaks[$name]}"; done)}
base = statistics.median(times['cp_sync'])
print(f"{'command':<22} {'median':>7} {'min':>7} {'max':>7} {'x cp+sync':>9} {'peak MiB':>8}")
for name in sorted(times, key=lambda k: (k != 'cp_sync', k)):
    t = times[name]
    m = statistics.median(t)
    print(f"{name:<22} {m:7.3f} {min(t):7.3f} {max(t):7.3f} {m / base:9.2f} {peaks[name] / 1024:8.0f}")
PY
    unset args times peaks
done
rm -rf "$out" "$src"
