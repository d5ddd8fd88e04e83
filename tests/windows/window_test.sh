#!/usr/bin/env bash
# The Windows window, morvane.exe, driven under wine on a virtual display as a user would drive
# it, by mouse and keyboard through xdotool:
#   1. started with a FILE, Start, the directory chooser answered with a target directory, the
#      "Done!!!" box closed: the result's bytes are those of the Linux morvane-cli;
#   2. started with a FILE that does not exist, Start: the error box shows, nothing is written;
#   3. --version answers on a redirected standard output (also as -hv); --bogus is a usage
#      error.
# Usage: window_test.sh MORVANE_EXE LINUX_MORVANE_CLI WORK_DIR
# Runs in the wine prefix of $WINEPREFIX (set up by the caller). Prints "N passed, N failed";
# exits non-zero when anything failed. Screenshots of each step are left in WORK_DIR.
set -euo pipefail
exe=$(realpath "$1")
linux_cli=$(realpath "$2")
work=$(realpath -m "$3")
rm -rf "$work"
mkdir -p "$work/in" "$work/out"

# The window's caption, as the pattern xdotool matches names with.
caption='Morvane \(v1\.1\)'
# Seconds to wait for the window to appear (the first start of wine in a prefix takes long), and
# for a dialog to follow a click.
timeout_s=90
dialog_s=30
# Where to click, in client pixels of the window and of the directory chooser: the middle of
# Start, and the chooser's name field.
start_button=(407 172)
name_field=(240 40)

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
    failed=$((failed + 1))
    echo "FAILED: $*" >&2
}

# The Windows form of a path on this machine (wine's drive Z: is the root directory).
winpath() {
    local p
    p=$(realpath -m "$1")
    echo "Z:${p//\//\\}"
}

# --- A virtual display of its own, and the window's font in the prefix ------------------------
# Wine's desktop process takes the display it is started with: a server left from console-only
# runs (no display) is ended first.
wineserver --kill 2>/dev/null || true
wineserver --wait 2>/dev/null || true
display_number=$((90 + RANDOM % 100))
Xvfb ":$display_number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display_number"
cleanup() {
    wineserver --kill 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
# A fresh prefix has no Tahoma, the window's font: Debian's wine fonts stand in.
fonts=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$fonts"
cp -n /usr/share/wine/fonts/*.ttf "$fonts/" 2>/dev/null || true

screenshot() { import -window root "$work/$1.png" 2>/dev/null || true; }

# Waits for a visible window whose whole name matches the pattern $1; prints its id. A window
# that goes while xdotool looks (as windows do when a dialog closes) ends its search on an X
# error with no id: the search is then made again. Callers bound the wait with timeout.
wait_window() {
    local id
    while true; do
        id=$(xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
        if [[ -n $id ]]; then
            echo "$id"
            return 0
        fi
        sleep 0.2
    done
}
# Sends keys to the window with the keyboard focus.
keys() { xdotool key --delay 80 "$@"; }
# Clicks at client pixel ($2, $3) of window $1.
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
# Clicks at client pixel ($2, $3) of window $1 until a window named $4 appears (a click that comes
# while the window is still settling is lost); prints its id.
click_for() {
    local attempt
    for attempt in 1 2 3; do
        click "$1" "$2" "$3"
        if timeout $((dialog_s / 3)) bash -c "$(declare -f wait_window); wait_window '$4'"; then
            return 0
        fi
    done
    return 1
}

# --- 1. A job through the window --------------------------------------------------------------
# Eight bytes; Bit #15 (the first page, "Set Bit #15", "Overwrite") sets each word's top bit.
printf '\x01\x02\x73\x04\x85\x06\x07\x08' >"$work/in/rom.bin"
"$linux_cli" bit15 --quiet -o "$work/expected.000" "$work/in/rom.bin"

# (In a subshell of its own: the wine server ends the program at the end of each case.)
(timeout 300 wine "$exe" "$(winpath "$work/in/rom.bin")" >"$work/run1.log" 2>&1 || true) 2>/dev/null &
app=$!
if ! form=$(timeout "$timeout_s" bash -c "$(declare -f wait_window); wait_window '$caption'"); then
    fail "the window did not appear"
fi
if [[ -n ${form:-} ]]; then
    sleep 1
    screenshot 1-window
    if chooser=$(click_for "$form" "${start_button[@]}" 'Select Directory'); then
        sleep 1
        screenshot 2-chooser
        # The target directory replaces what the name field shows.
        click "$chooser" "${name_field[@]}"
        keys ctrl+a
        xdotool type --delay 20 "$(winpath "$work/out")"
        keys Return
        if timeout "$dialog_s" bash -c "$(declare -f wait_window); wait_window Information" \
            >/dev/null; then
            sleep 1
            screenshot 3-done
            keys Return
        else
            fail "no \"Done!!!\" box after the directory was chosen"
        fi
    else
        fail "Start did not open the directory chooser"
    fi
    sleep 1
    if [[ ! -f $work/out/rom.bin.000 ]]; then
        fail "the window wrote no out/rom.bin.000 ($(ls "$work/out"))"
    elif cmp -s "$work/out/rom.bin.000" "$work/expected.000"; then
        pass
    else
        fail "out/rom.bin.000 is $(od -An -tx1 "$work/out/rom.bin.000" | xargs)," \
            "expected $(od -An -tx1 "$work/expected.000" | xargs)"
    fi
    # Hidden temporaries (where the result waited, or was named) are all gone.
    if [[ -n $(find "$work/out" "$work/in" -name '.*' -type f) ]]; then
        fail "temporary files left behind: $(find "$work/out" "$work/in" -name '.*' -type f)"
    fi
fi
# The program's end is not under test: the wine server ends it.
wineserver --kill 2>/dev/null || true
wait "$app"

# --- 2. A source that does not exist: the error box -------------------------------------------
(timeout 300 wine "$exe" "$(winpath "$work/in/missing.bin")" >"$work/run2.log" 2>&1 || true) 2>/dev/null &
app=$!
if form=$(timeout "$timeout_s" bash -c "$(declare -f wait_window); wait_window '$caption'"); then
    sleep 1
    # The error box carries the application's name as its title.
    if click_for "$form" "${start_button[@]}" morvane >/dev/null; then
        sleep 1
        screenshot 4-error
        pass
        keys Return
    else
        fail "no error box for a missing source"
    fi
    if [[ -n $(ls -A "$work/out" | grep -v '^rom.bin.000$' || true) ]]; then
        fail "a missing source left files: $(ls -A "$work/out")"
    fi
else
    fail "the window did not appear for a missing source"
fi
wineserver --kill 2>/dev/null || true
wait "$app"

# --- 3. --version on a redirected standard output ---------------------------------------------
# Also within combined short options, among Qt's own; a bad option is a usage error (2), said on
# the redirected standard error.
for line in "--version" "-style fusion -hv"; do
    read -r -a args <<<"$line"
    version=$(timeout 120 wine "$exe" "${args[@]}" 2>/dev/null | tr -d '\r')
    if [[ $version =~ ^morvane\ [0-9]+\.[0-9]+\.[0-9]+$ ]]; then
        pass
    else
        fail "$line printed '$version'"
    fi
done
status=0
timeout 120 wine "$exe" --bogus >/dev/null 2>"$work/bogus.err" || status=$?
if [[ $status -eq 2 && $(tr -d '\r' <"$work/bogus.err") == "Unknown option 'bogus'." ]]; then
    pass
else
    fail "--bogus: exit $status, said '$(cat "$work/bogus.err")'"
fi

echo "$passed passed, $failed failed"
((failed == 0))
