#!/usr/bin/env bash
# The window against morvane-cli on the same file: job 000 (Bit #15, set), whole file, from the
# classic form; and split into 2 chips (NAME.even, NAME.odd) from the Chips page of more jobs.
#
#   bench/window_vs_cli.sh [BUILD_DIR]
#   environment: SIZES_MIB="256 1024"  ROUNDS=3  WORK_DIR=(mktemp under /var/tmp)
#
# The window is the real program on a virtual display (Xvfb), driven with xdotool: started with
# the file (`morvane FILE`, in the output directory, so that its directory chooser starts there),
# Start clicked, the chooser and the "Done!!!" box answered with Return. Its time leaves out the
# chooser's wait: with MORVANE_TIMING set the window prints the time from the Start click to the
# chooser and from the chooser's answer to "Done!!!", and the two are added. Its peak memory is
# the whole process's (VmHWM, Qt included), read before it is closed. morvane-cli runs as
# `morvane-cli bit15 --out DIR FILE` under /usr/bin/time (elapsed time, max RSS).
#
# Protocol: a fresh window process per run; rounds interleaved (each round runs both, in a fresh
# random order); before each run the outputs are deleted, everything is flushed (sync) and the
# machine rests 2 s. The source stays in the page cache for both. The last round's outputs are
# compared with each other. Printed per size: both medians (min-max), the ratio of the medians
# and both peak memories (the largest of the rounds).
#
# The page's run: the window started with the file; once its inspection and the page's dry run
# are over (its CPU time stands still), Run is clicked and the chooser answered with Return. With
# MORVANE_TIMING set it prints the time from the chooser's answer to the results written. Its
# peak memory is again the whole process's, inspection and dry run included. morvane-cli runs
# `morvane-cli split --ways 2 --out DIR FILE`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/need-packages.sh xvfb xdotool time
build=$(realpath "${1:-build}")
sizes=${SIZES_MIB:-256 1024}
rounds=${ROUNDS:-3}
rest_seconds=2
# iStart's centre in the window's client area.
start_x=408
start_y=173
# The Run button of the pages of more jobs, in the workbench's client area at its default size.
run_x=771
run_y=453
# How long the window's CPU time must stand still before it counts as idle.
idle_seconds=1
timeout_seconds=600

app="$build/src/app/morvane"
cli="$build/src/cli/morvane-cli"
if [[ ! -x "$app" || ! -x "$cli" ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build "$build" --target morvane morvane-cli
fi

work=${WORK_DIR:-$(mktemp -d -p "${TMPDIR:-/var/tmp}" morvane-window-bench.XXXXXX)}
mkdir -p "$work/cli" "$work/win"
src="$work/image.bin"

# A display of our own.
display=99
while [[ -e /tmp/.X$display-lock ]]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
    kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do
    xdotool getmouselocation >/dev/null 2>&1 && break
    sleep 0.1
done

rest() {
    sync
    sleep "$rest_seconds"
}

# Waits for a visible window named like the pattern (the display is ours); prints its id.
window_named() {
    timeout "$timeout_seconds" xdotool search --sync --onlyvisible --name "$1" | head -1
}

# One run of the window: prints "SECONDS PEAK_KIB".
run_window() {
    rm -f "$work/win/image.bin.000"
    rest
    local log="$work/win.log"
    (cd "$work/win" && MORVANE_TIMING=1 QT_QPA_PLATFORM=xcb exec "$app" "$src") 2>"$log" &
    local pid=$!
    local form
    form=$(window_named '^Morvane')
    # The file inspector reads the file when the window opens; the job is timed once it is over,
    # as the page's run is.
    wait_idle "$pid"
    xdotool mousemove --window "$form" "$start_x" "$start_y" click 1
    local chooser
    chooser=$(window_named '^Select Directory$')
    xdotool windowfocus "$chooser" key Return
    local done_box
    done_box=$(window_named '^Information$')
    local peak
    peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
    xdotool windowfocus "$done_box" key Return
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    local job write
    job=$(awk '/timing job/ {print $4}' "$log")
    write=$(awk '/timing write/ {print $4}' "$log")
    if [[ -z "$job" || -z "$write" || ! -f "$work/win/image.bin.000" ]]; then
        echo "the window's run failed:" >&2
        cat "$log" >&2
        exit 1
    fi
    echo "$(echo "$job + $write" | bc -l) $peak"
}

# One run of morvane-cli: prints "SECONDS PEAK_KIB".
run_cli() {
    rm -f "$work/cli/image.bin.000"
    rest
    /usr/bin/time -f "%e %M" -o "$work/cli.time" "$cli" bit15 --quiet --out "$work/cli" "$src"
    cat "$work/cli.time"
}

# The CPU time (clock ticks) process $1 has used.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Waits until process $1 has used no CPU for idle_seconds.
wait_idle() {
    local before after
    after=$(cpu_ticks "$1")
    while :; do
        before=$after
        sleep "$idle_seconds"
        after=$(cpu_ticks "$1")
        ((after == before)) && return 0
    done
}

# One run of the Chips page (split, 2 ways): prints "SECONDS PEAK_KIB".
run_page_window() {
    rm -f "$work/win/image.bin.even" "$work/win/image.bin.odd"
    rest
    local log="$work/page.log"
    (cd "$work/win" && MORVANE_TIMING=1 QT_QPA_PLATFORM=xcb exec "$app" "$src") 2>"$log" &
    local pid=$!
    local form
    form=$(window_named '^Morvane')
    wait_idle "$pid"
    xdotool mousemove --window "$form" "$run_x" "$run_y" click 1
    local chooser
    chooser=$(window_named '^Select Directory$')
    xdotool windowfocus "$chooser" key Return
    local deadline=$((SECONDS + timeout_seconds))
    until grep -q 'timing page' "$log"; do
        if ((SECONDS > deadline)) || ! kill -0 "$pid" 2>/dev/null; then
            echo "the page's run failed:" >&2
            cat "$log" >&2
            exit 1
        fi
        sleep 0.1
    done
    local peak
    peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    if [[ ! -f "$work/win/image.bin.even" || ! -f "$work/win/image.bin.odd" ]]; then
        echo "the page wrote no chips in $work/win:" >&2
        cat "$log" >&2
        exit 1
    fi
    echo "$(awk '/timing page/ {print $4}' "$log") $peak"
}

run_page_cli() {
    rm -f "$work/cli/image.bin.even" "$work/cli/image.bin.odd"
    rest
    /usr/bin/time -f "%e %M" -o "$work/cli.time" "$cli" split --ways 2 --quiet --out "$work/cli" "$src"
    cat "$work/cli.time"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
minmax() { sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.2f-%.2f", lo, hi}'; }
largest() { sort -g | tail -1; }

# Prints the line of figures for size $1, label $2, from the runs in $work/win.runs and cli.runs.
report() {
    local win_median cli_median
    win_median=$(cut -d' ' -f1 "$work/win.runs" | median)
    cli_median=$(cut -d' ' -f1 "$work/cli.runs" | median)
    printf '%5d MiB %-6s window %6.2f s (%s)  cli %6.2f s (%s)  ratio %.2f  peak: window %d MiB, cli %d MiB\n' \
        "$1" "$2" "$win_median" "$(cut -d' ' -f1 "$work/win.runs" | minmax)" \
        "$cli_median" "$(cut -d' ' -f1 "$work/cli.runs" | minmax)" \
        "$(echo "$win_median / $cli_median" | bc -l)" \
        $(($(cut -d' ' -f2 "$work/win.runs" | largest) / 1024)) \
        $(($(cut -d' ' -f2 "$work/cli.runs" | largest) / 1024))
}

echo "morvane window vs morvane-cli, job 000 (bit15) and split (Chips page), $rounds interleaved rounds per size"
echo "$(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GiB memory, load $(cut -d' ' -f1-3 /proc/loadavg)"
for size in $sizes; do
    dd if=/dev/urandom of="$src" bs=1M count="$size" iflag=fullblock status=none
    : >"$work/win.runs"
    : >"$work/cli.runs"
    for _ in $(seq "$rounds"); do
        for which in $(printf '%s\n' window cli | shuf); do
            if [[ $which == window ]]; then
                run_window >>"$work/win.runs"
            else
                run_cli >>"$work/cli.runs"
            fi
        done
    done
    if ! cmp -s "$work/win/image.bin.000" "$work/cli/image.bin.000"; then
        echo "the window's result differs from morvane-cli's" >&2
        exit 1
    fi
    rm -f "$work/win/image.bin.000" "$work/cli/image.bin.000"
    report "$size" bit15
    : >"$work/win.runs"
    : >"$work/cli.runs"
    for _ in $(seq "$rounds"); do
        for which in $(printf '%s\n' window cli | shuf); do
            if [[ $which == window ]]; then
                run_page_window >>"$work/win.runs"
            else
                run_page_cli >>"$work/cli.runs"
            fi
        done
    done
    for chip in even odd; do
        if ! cmp -s "$work/win/image.bin.$chip" "$work/cli/image.bin.$chip"; then
            echo "the page's chip $chip differs from morvane-cli's" >&2
            exit 1
        fi
    done
    rm -f "$work"/{win,cli}/image.bin.{even,odd}
    report "$size" split
done
