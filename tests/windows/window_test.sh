#!/usr/bin/env bash
# The Windows window, morvane.exe, driven under wine on a virtual display as a user would drive
# it, by keyboard through xdotool:
#   1. started with a FILE, Start, the directory chooser answered with a target directory, the
#      "Done!!!" box closed: the result's bytes are those of the Linux morvane-cli;
#   2. started with a FILE that does not exist, Start: the error box shows, nothing is written;
#   3. --version answers on a redirected standard output.
# Usage: window_test.sh MORVANE_EXE LINUX_MORVANE_CLI WORK_DIR
# Runs in the wine prefix of $WINEPREFIX (set up by the caller). Prints "N passed, N failed";
# exits non-zero when anything failed. Screenshots of each step are left in WORK_DIR.
set -euo pipefail
exe=$(realpath "$1")
linux_cli=$(realpath "$2")
work=$(realpath -m "$3")
rm -rf "$work"
mkdir -p "$work/in" "$work/out"

caption="Morvane (v1.1)"
# Seconds to wait for a window to appear; the first start of wine in a prefix takes long.
timeout_s=120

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

# Waits for a visible window named exactly $1; prints its id.
wait_window() {
    xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -1
}
# Sends keys to the window with the keyboard focus.
keys() { xdotool key --delay 80 "$@"; }

# --- 1. A job through the window --------------------------------------------------------------
# Eight bytes; Bit #15 (the first page, "Set Bit #15", "Overwrite") sets each word's top bit.
printf '\x01\x02\x73\x04\x85\x06\x07\x08' >"$work/in/rom.bin"
"$linux_cli" bit15 --quiet -o "$work/expected.000" "$work/in/rom.bin"

timeout 300 wine "$exe" "$(winpath "$work/in/rom.bin")" >"$work/run1.log" 2>&1 &
app=$!
if ! form=$(timeout "$timeout_s" bash -c "$(declare -f wait_window); wait_window '$caption'"); then
    fail "the window did not appear"
fi
if [[ -n ${form:-} ]]; then
    xdotool windowactivate --sync "$form" 2>/dev/null || xdotool windowfocus --sync "$form"
    sleep 1
    screenshot 1-window
    # The path field has the focus; Start is three fields on: path, Browse, ?, Start.
    keys Tab Tab Tab space
    if chooser=$(timeout 60 bash -c "$(declare -f wait_window); wait_window 'Select Directory'"); then
        sleep 1
        screenshot 2-chooser
        xdotool windowfocus --sync "$chooser" 2>/dev/null || true
        # The name field has the focus: the target directory replaces what it shows.
        keys ctrl+a BackSpace
        xdotool type --delay 20 "$(winpath "$work/out")"
        keys Return
        if done_box=$(timeout 60 bash -c "$(declare -f wait_window); wait_window Information"); then
            sleep 1
            screenshot 3-done
            xdotool windowfocus --sync "$done_box" 2>/dev/null || true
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
    if [[ -n $(find "$work/out" "$work/in" -name '.morvane-*') ]]; then
        fail "temporary files left behind: $(find "$work" -name '.morvane-*')"
    fi
fi
xdotool search --name "^$caption\$" windowclose 2>/dev/null || true
wait "$app" 2>/dev/null || true

# --- 2. A source that does not exist: the error box -------------------------------------------
timeout 300 wine "$exe" "$(winpath "$work/in/missing.bin")" >"$work/run2.log" 2>&1 &
app=$!
if form=$(timeout "$timeout_s" bash -c "$(declare -f wait_window); wait_window '$caption'"); then
    xdotool windowactivate --sync "$form" 2>/dev/null || xdotool windowfocus --sync "$form"
    sleep 1
    keys Tab Tab Tab space
    # The error box carries the application's name as its title.
    if box=$(timeout 60 bash -c "$(declare -f wait_window); wait_window morvane"); then
        sleep 1
        screenshot 4-error
        pass
        xdotool windowfocus --sync "$box" 2>/dev/null || true
        keys Return
    else
        fail "no error box for a missing source"
    fi
    if [[ -n $(ls -A "$work/out" | grep -v '^rom.bin.000$' || true) ]]; then
        fail "a missing source left files: $(ls -A "$work/out")"
    fi
    xdotool search --name "^$caption\$" windowclose 2>/dev/null || true
else
    fail "the window did not appear for a missing source"
fi
wait "$app" 2>/dev/null || true

# --- 3. --version on a redirected standard output ---------------------------------------------
version=$(timeout 120 wine "$exe" --version 2>/dev/null | tr -d '\r')
if [[ $version =~ ^morvane\ [0-9]+\.[0-9]+\.[0-9]+$ ]]; then
    pass
else
    fail "--version printed '$version'"
fi

echo "$passed passed, $failed failed"
((failed == 0))
