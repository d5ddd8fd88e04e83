# shellcheck shell=bash
# The common part of the tests on a virtual X display, sourced by each: the tools checked (exit 77,
# skipped, when one is missing), a work directory removed at the end, a display of its own (Xvfb)
# with a window manager (openbox), and the helpers that start the window, wait for windows and
# dialogs, focus, type and read fields back through the primary selection. Sets work, pids,
# failures; defines fail().
for tool in Xvfb openbox xdotool xclip xprop; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
        exit 77
    fi
done

work=$(mktemp -d)
mkdir -p "$work/home"
chmod 700 "$work/home"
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
# Seconds to wait for a window to appear, get the focus or go, and for a field to be read back.
# Each wait ends as soon as what it waits for is seen, so only a loaded machine spends them.
wait_s=60
poll_s=0.05
# Seconds between requests for the focus, and to wait for a selection to replace the sentinel
# before the selecting is done again.
retry_s=2
read_s=10
# The primary selection before each read: a read that does not replace it reads nothing.
sentinel='(nothing selected)'

# Runs "$@" every poll_s seconds until it succeeds; fails after wait_s seconds.
wait_until() {
    local deadline=$((SECONDS + wait_s))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep "$poll_s"
    done
}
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
# Whether the display answers, and whether a window manager has announced itself on it.
display_answers() {
    xprop -root -len 0 _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1
}
wm_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
# Whether the window manager is up, or its process $1 has ended without coming up.
wm_up_or_ended() {
    wm_running || ! kill -0 "$1" 2>/dev/null
}
wait_until display_answers || fail "the display $DISPLAY did not answer"
# On a busy machine the window manager has been seen to fail to open a display that answered
# (and the window then came up without one, so no dialog got the focus): it is started again.
for _ in 1 2 3; do
    openbox >>"$work/openbox.log" 2>&1 &
    wm_pid=$!
    pids+=("$wm_pid")
    wait_until wm_up_or_ended "$wm_pid"
    wm_running && break
done
if ! wm_running; then
    echo "FAIL: openbox did not start: $(cat "$work/openbox.log")" >&2
    exit 1
fi

screenshot() {
    command -v import >/dev/null && import -window root "$work/$1.png" 2>/dev/null
}
# Prints the ids of the visible windows that xdotool search finds with the arguments "$@", one a
# line (none when none matches). A window that goes while xdotool looks at it ends xdotool with an
# X error and no ids, as windows come and go when a dialog closes: the search is then made again.
visible_windows() {
    local ids attempt
    for attempt in $(seq 100); do
        ids=$(xdotool search --onlyvisible "$@" 2>"$work/search.err")
        if [[ ! -s $work/search.err ]]; then
            [[ -n $ids ]] && printf '%s\n' "$ids"
            return 0
        fi
        echo "note: xdotool search ended on an X error, searching again:" \
            "$(head -n 1 "$work/search.err")" >&2
        sleep "$poll_s"
    done
    echo "FAIL: xdotool search $* kept failing: $(cat "$work/search.err")" >&2
    return 2
}
# Whether a visible window named $1 is on screen now (status 2: the search failed).
showing() {
    local ids
    ids=$(visible_windows --name "^$1\$") || return 2
    [[ -n $ids ]]
}
not_showing() {
    showing "$1"
    (($? == 1))
}
# Prints the id of the visible window whose whole name is $1, waiting for it.
window_named() {
    wait_until showing "$1" && visible_windows --name "^$1\$" | head -n 1
}
# Whether the dialog's list of names is on screen now: a window of the program's own that bears
# only the program's name (no title of its own).
list_showing() {
    local ids w
    ids=$(visible_windows --class '^morvane$') || return 2
    for w in $ids; do
        [[ $(xdotool getwindowname "$w" 2>/dev/null) == morvane ]] && return 0
    done
    return 1
}
list_gone() {
    list_showing
    (($? == 1))
}
# Whether window $1 has the keyboard focus.
focused() {
    [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]
}
# Waits until window $1 has the keyboard focus, asking the window manager for it when it does
# not come by itself: keys sent before would go to the window that had it.
focus() {
    local deadline=$((SECONDS + wait_s)) asked=$SECONDS
    until focused "$1"; do
        ((SECONDS < deadline)) || return 1
        if ((SECONDS - asked >= retry_s)); then
            xdotool windowactivate "$1" 2>/dev/null
            asked=$SECONDS
        fi
        sleep "$poll_s"
    done
}
click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
}
# Empties the primary selection, marking it with the sentinel, and reads the sentinel back
# before going on: a read after it can only see what the window selected since.
holds_sentinel() {
    [[ $(xclip -o -selection primary 2>/dev/null) == "$sentinel" ]]
}
clear_selection() {
    # xclip stays to serve the selection until another client takes it: with no output of its
    # own, it holds no command substitution open meanwhile.
    printf '%s' "$sentinel" | xclip -selection primary >/dev/null 2>&1
    wait_until holds_sentinel
}
# Prints the primary selection once something has replaced the sentinel, waiting up to read_s
# seconds; fails when nothing has.
selection_after() {
    local text deadline=$((SECONDS + read_s))
    while :; do
        text=$(xclip -o -selection primary 2>/dev/null)
        if [[ $text != "$sentinel" ]]; then
            printf '%s' "$text"
            return 0
        fi
        ((SECONDS < deadline)) || return 1
        sleep "$poll_s"
    done
}
# The whole text of the field under the keyboard focus, as selecting it from its end selects it.
focused_text() {
    clear_selection
    xdotool key End shift+Home
    selection_after
}
# Types $1 into the field under the keyboard focus of window $2 after the keys in $3 (which
# empty it), until the field reads $1.
type_text() {
    local text="$1" window="$2" attempt got
    local -a clearing
    read -ra clearing <<<"$3"
    for attempt in 1 2 3; do
        focus "$window" || return 1
        xdotool key --delay 40 "${clearing[@]}"
        xdotool type --delay 60 "$text"
        got=$(focused_text) && [[ $got == "$text" ]] && return 0
        echo "note: typing '$text' did not take at attempt $attempt (the field read" \
            "'${got:-nothing}'), typing again" >&2
    done
    return 1
}
# Replaces the text of the field under the keyboard focus of window $2 by $1, as typed, then
# leaves it with Tab.
retype() {
    type_text "$1" "$2" "End$(printf ' BackSpace%.0s' {1..8})" ||
        fail "the field under the focus would not read '$1'"
    xdotool key Tab
}
# The text of the field at client pixel ($2, $3) of window $1, as a double click selects it.
field_text() {
    local attempt text
    for attempt in 1 2; do
        focus "$1" || break
        clear_selection
        xdotool mousemove --window "$1" "$2" "$3" click --repeat 2 --delay 80 1
        if text=$(selection_after); then
            printf '%s' "$text"
            return 0
        fi
    done
    printf '%s' "$sentinel"
}


# Client pixels of the classic form (at the window's top left, in the workbench as alone): the
# middles of Browse and Start.
browse=(407 29)
# shellcheck disable=SC2034 # the tests' own
start_button=(407 172)
# Starts the window program $1 on this display, with the arguments after it, and sets form to
# its window's id; ends the test when no window appears.
start_window() {
    # In a sanitizer build: X11's keymap library (libxkbcommon-x11) takes strndup of names that
    # end at their length, not at a NUL, which the strict string checks take for an overflow.
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0" \
        QT_QPA_PLATFORM=xcb "$@" >"$work/app.log" 2>&1 &
    pids+=($!)
    form=$(window_named 'Morvane \(v1\.1\)')
    if [[ -z $form ]]; then
        echo "FAIL: the window did not appear: $(cat "$work/app.log")" >&2
        exit 1
    fi
    focus "$form" || fail "the window did not get the focus"
}
# Clicks client pixel ($1, $2) of the window, which opens the dialog named $3, and prints the
# dialog's id once it shows; fails (with a screenshot named $4) when none comes. A click that
# opens nothing within retry_s seconds is made again (one has been seen to go unanswered on a
# loaded machine): a click that comes while the dialog it asked for is up reaches nothing, as
# the dialog holds the window's input.
open_dialog() {
    local deadline=$((SECONDS + wait_s)) id
    while :; do
        focus "$form" || fail "the window did not get the focus"
        click "$form" "$1" "$2"
        if id=$(wait_s=$retry_s window_named "$3") && [[ -n $id ]]; then
            printf '%s\n' "$id"
            return 0
        fi
        if ((SECONDS >= deadline)); then
            screenshot "$4"
            return 1
        fi
        echo "note: the click at ($1, $2) opened no '$3' yet, clicking again" >&2
    done
}
# Answers the file or directory dialog $1 (named $2) with the path $3 typed into its name field
# and Enter; waits until it has closed.
answer_dialog() {
    type_text "$3" "$1" "End shift+Home BackSpace" ||
        fail "the name field of '$2' would not read $3"
    xdotool key Return
    wait_until not_showing "$2" || fail "Enter did not close '$2'"
}
# Takes the file $1 through Browse and the Open File dialog, by its typed path.
take_file() {
    local dialog
    if ! dialog=$(open_dialog "${browse[@]}" 'Open File' no-open-file); then
        echo "FAIL: Browse opened no dialog" >&2
        exit 1
    fi
    answer_dialog "$dialog" 'Open File' "$1"
}
# Closes the "Done!!!" box the classic form shows after a run with Enter.
close_done_box() {
    local done_box
    if done_box=$(window_named Information) && [[ -n $done_box ]]; then
        focus "$done_box" || fail "the \"Done!!!\" box did not get the focus"
        xdotool key Return
        wait_until not_showing Information || fail "Return did not close the \"Done!!!\" box"
    else
        screenshot no-done
        fail "no \"Done!!!\" box after the directory was chosen"
    fi
}
# Ends the test: with the screenshots and logs kept in a directory named after $1 when a check
# failed, else with the words $2.
finish() {
    local kept
    if ((failures)); then
        kept=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
        cp "$work"/*.png "$work"/*.log "$kept/" 2>/dev/null
        echo "$failures check(s) failed; screenshots and logs in $kept" >&2
        exit 1
    fi
    echo "$2"
    exit 0
}
