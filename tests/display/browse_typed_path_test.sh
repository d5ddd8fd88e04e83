#!/usr/bin/env bash
# Browse by a typed path, driven as a user drives the window: on a virtual X display (Xvfb) with a
# window manager (openbox), by mouse and keyboard through xdotool. In the Open File dialog the
# source's path is typed and Enter pressed while the dialog's list of matching names is showing;
# then Beginning and End are typed into the window, each left with Tab, Start is clicked once and
# the directory chooser answered. The completer's list must be gone once the dialog has closed,
# the two fields must have been corrected when left (Beginning 6 -> 4, End E -> C for a 32-byte
# file), and the result's bytes must be those of morvane-cli on the block 4..C.
# Usage: browse_typed_path_test.sh MORVANE MORVANE_CLI
# Exits 77 (skipped) when Xvfb, openbox, xdotool or xclip is missing (scripts/install-deps.sh
# installs them).
set -uo pipefail
app=$(realpath "$1")
cli=$(realpath "$2")

for tool in Xvfb openbox xdotool xclip xprop; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
        exit 77
    fi
done

work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# Seconds to wait for a window to appear, and for the window to settle after an action.
wait_s=60
settle_s=0.7
# Client pixels of the main window: the middles of Browse, Beginning, End and Start.
browse=(407 29)
begin_field=(407 88)
end_field=(407 136)
start_button=(407 172)

mkdir -p "$work/in" "$work/out" "$work/home"
chmod 700 "$work/home"
# 32 bytes 01..20; a second name that begins like the source keeps the dialog's list showing.
printf '%b' "$(printf '\\x%02x' $(seq 1 32))" >"$work/in/rom.bin"
cp "$work/in/rom.bin" "$work/in/rom.bin.bak"
"$cli" bit15 --quiet --begin 4 --end C -o "$work/expected.000" "$work/in/rom.bin"

# --- A display of its own (the server picks a free number), and a window manager -------------
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq $((wait_s * 10))); do
    [[ -s $work/display ]] && break
    sleep 0.1
done
display_number=$(head -n 1 "$work/display")
if [[ -z $display_number ]]; then
    echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")" >&2
    exit 1
fi
export DISPLAY=":$display_number"
unset WAYLAND_DISPLAY
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/home
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq $((wait_s * 10))); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

screenshot() {
    command -v import >/dev/null && import -window root "$work/$1.png" 2>/dev/null
}
# Prints the id of the visible window whose whole name is $1, waiting for it.
window_named() {
    timeout "$wait_s" xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -1
}
# Whether a visible window named $1 is on screen now.
showing() {
    [[ -n $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null) ]]
}
# Whether the dialog's list of names is on screen now: a window of the program's own that bears
# only the program's name (no title of its own).
list_showing() {
    local w
    for w in $(xdotool search --onlyvisible --class '^morvane$' 2>/dev/null); do
        [[ $(xdotool getwindowname "$w" 2>/dev/null) == morvane ]] && return 0
    done
    return 1
}
click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep "$settle_s"
}
# Replaces the text of the field under the keyboard focus by $1, as typed, then leaves it with Tab.
retype() {
    xdotool key --delay 40 End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace \
        BackSpace BackSpace
    xdotool type --delay 60 "$1"
    xdotool key Tab
    sleep "$settle_s"
}
# The text of the field at client pixel ($2, $3) of window $1, as a double click selects it.
field_text() {
    xdotool mousemove --window "$1" "$2" "$3" click --repeat 2 --delay 80 1
    sleep "$settle_s"
    xclip -o -selection primary 2>/dev/null
}

# In a sanitizer build: X11's keymap library (libxkbcommon-x11) takes strndup of names that end
# at their length, not at a NUL, which the strict string checks take for an overflow.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0" \
    QT_QPA_PLATFORM=xcb "$app" >"$work/app.log" 2>&1 &
pids+=($!)
form=$(window_named 'Morvane \(v1\.1\)')
if [[ -z $form ]]; then
    echo "FAIL: the window did not appear: $(cat "$work/app.log")" >&2
    exit 1
fi
sleep 1

# --- Browse: the path typed, Enter while the list shows ---------------------------------------
click "$form" "${browse[@]}"
if ! dialog=$(window_named 'Open File') || [[ -z $dialog ]]; then
    echo "FAIL: Browse opened no dialog" >&2
    exit 1
fi
sleep "$settle_s"
xdotool type --delay 60 "$work/in/rom.bin"
sleep 1
list_showing || fail "the dialog's list of names was not showing before Enter"
screenshot 1-list
xdotool key Return
sleep 1
screenshot 2-after-enter
showing 'Open File' && fail "Enter did not close the dialog"
list_showing && fail "the list of names stayed on screen after the dialog closed"

# --- Beginning 6, End E, each left with Tab; Start clicked once --------------------------------
click "$form" "${begin_field[@]}"
retype 6
retype E
screenshot 3-fields
xdotool mousemove --window "$form" "${start_button[@]}" click 1
if chooser=$(window_named 'Select Directory') && [[ -n $chooser ]]; then
    sleep "$settle_s"
    # The name field has the focus; the target directory replaces its text.
    xdotool key ctrl+a
    xdotool type --delay 40 "$work/out"
    xdotool key Return
    if [[ -n $(window_named Information) ]]; then
        sleep "$settle_s"
        screenshot 4-done
        xdotool key Return
        sleep "$settle_s"
    else
        fail "no \"Done!!!\" box after the directory was chosen"
    fi
else
    fail "one click on Start did not open the directory chooser"
fi

# --- The fields as corrected, and the result --------------------------------------------------
begin_text=$(field_text "$form" "${begin_field[@]}")
end_text=$(field_text "$form" "${end_field[@]}")
[[ $begin_text == 4 ]] || fail "Beginning reads '$begin_text' after it was left, expected 4"
[[ $end_text == C ]] || fail "End reads '$end_text' after it was left, expected C"
result=$work/out/rom.bin.000
if [[ ! -f $result ]]; then
    fail "no result out/rom.bin.000 ($(ls -A "$work/out"))"
elif ! cmp -s "$result" "$work/expected.000"; then
    fail "out/rom.bin.000 is $(od -An -tx1 "$result" | xargs), expected" \
        "$(od -An -tx1 "$work/expected.000" | xargs)"
fi

if ((failures)); then
    # Kept for a look at what the screen showed.
    kept=$(mktemp -d "${TMPDIR:-/tmp}/browse-typed-path.XXXXXX")
    cp "$work"/*.png "$work"/*.log "$kept/" 2>/dev/null
    echo "$failures check(s) failed; screenshots and logs in $kept" >&2
    exit 1
fi
echo "Browse by a typed path and Enter leaves no list behind; the fields are corrected when left"
