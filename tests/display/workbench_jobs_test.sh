#!/usr/bin/env bash
# One job per family run from the workbench as a user runs it: on a virtual X display (Xvfb) with
# a window manager (openbox), by mouse and keyboard through xdotool. A file is opened by its typed
# path in the Open File dialog; then on each page a tab is clicked, an option set (a click, or a
# label's Alt shortcut and typing, read back), Run (or the classic Start) clicked and the
# directory chooser answered by typing. Each job's results must be, name for name and byte for
# byte, those morvane-cli writes for the same job into its --out directory.
# Usage: workbench_jobs_test.sh MORVANE MORVANE_CLI
# Exits 77 (skipped) when Xvfb, openbox, xdotool or xclip is missing (scripts/install-deps.sh
# installs them).
set -uo pipefail
app=$(realpath "$1")
cli=$(realpath "$2")
# shellcheck source=x_session.sh
source "$(dirname "$0")/x_session.sh"

# Client pixels of the workbench (its default size, the form at its top left): Browse, Start and
# the classic Swap page's tab and its "Long" option; the tabs of more jobs, the options clicked
# on their pages and the Run button, at the same place on every page.
browse=(407 29)
start_button=(407 172)
swap_tab=(69 57)
swap_long=(27 126)
declare -A tab=([chips]="29 251" [checksums]="104 251" [convert]="186 251" [lines]="250 251"
    [bank]="394 251")
stamp_radio=(162 280)
cut_radio=(171 280)
run_button=(771 453)

mkdir -p "$work/in" "$work/win" "$work/cli"
source_file=$work/in/rom.bin
# 16 KiB of random bytes: no period for a job to hide a fault behind.
head -c 16384 /dev/urandom >"$source_file"

# Whether the window's results for job $1 are there and equal to morvane-cli's, name for name.
same_results() {
    [[ -n $(ls -A "$work/win/$1") ]] && diff -r -q "$work/win/$1" "$work/cli/$1" >/dev/null
}
# The chooser answered with the job's own directory; waits until the window has written what
# morvane-cli wrote for the job (a set of results is published whole).
answer_chooser() {
    local name=$1 chooser
    if ! chooser=$(window_named 'Select Directory') || [[ -z $chooser ]]; then
        screenshot "$name-no-chooser"
        fail "$name: Run opened no directory chooser"
        return 1
    fi
    type_text "$work/win/$name" "$chooser" "End shift+Home BackSpace" ||
        fail "$name: the chooser's name field would not read $work/win/$name"
    xdotool key Return
    wait_until not_showing 'Select Directory' || fail "$name: the directory chooser stayed open"
}
# The names in directory $1, on one line.
names_in() {
    (shopt -s nullglob dotglob && cd "$1" && echo *)
}
check_results() {
    local name=$1
    if ! wait_until same_results "$name"; then
        screenshot "$name-results"
        fail "$name: the window wrote [$(names_in "$work/win/$name")], morvane-cli" \
            "[$(names_in "$work/cli/$name")]$(diff -r -q "$work/win/$name" "$work/cli/$name")"
    fi
}
# Sets a field on the page shown: its label's Alt shortcut $2, then $3 typed and read back (the
# shortcut pressed again at each attempt).
set_field() {
    type_text "$3" "$form" "alt+$2 End shift+Home BackSpace" ||
        fail "$1: the field of Alt+$2 would not read '$3'"
}
# Runs the page of job $1 as set up by the command $2, morvane-cli running the job with the
# arguments after it.
run_page() {
    local name=$1 setup=$2
    shift 2
    mkdir -p "$work/win/$name" "$work/cli/$name"
    "$cli" "$@" --quiet --out "$work/cli/$name" "$source_file" ||
        fail "$name: morvane-cli $* failed"
    focus "$form" || fail "the window did not get the focus"
    # shellcheck disable=SC2086
    click "$form" ${tab[$name]}
    "$setup"
    screenshot "$name-set"
    click "$form" "${run_button[@]}"
    answer_chooser "$name" && check_results "$name"
}

ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0" \
    QT_QPA_PLATFORM=xcb "$app" >"$work/app.log" 2>&1 &
pids+=($!)
form=$(window_named 'Morvane \(v1\.1\)')
if [[ -z $form ]]; then
    echo "FAIL: the window did not appear: $(cat "$work/app.log")" >&2
    exit 1
fi
focus "$form" || fail "the window did not get the focus"

# --- The file, by its typed path ---------------------------------------------------------------
click "$form" "${browse[@]}"
if ! dialog=$(window_named 'Open File') || [[ -z $dialog ]]; then
    echo "FAIL: Browse opened no dialog" >&2
    exit 1
fi
type_text "$source_file" "$dialog" "End shift+Home BackSpace" ||
    fail "the dialog's name field would not read $source_file"
xdotool key Return
wait_until not_showing 'Open File' || fail "Enter did not close the Open File dialog"

# --- The classic form: Swap, Long, Start --------------------------------------------------------
mkdir -p "$work/win/classic" "$work/cli/classic"
"$cli" swap --long --quiet --out "$work/cli/classic" "$source_file" || fail "morvane-cli swap failed"
focus "$form" || fail "the window did not get the focus back from the dialog"
click "$form" "${swap_tab[@]}"
click "$form" "${swap_long[@]}"
screenshot classic-set
click "$form" "${start_button[@]}"
if answer_chooser classic; then
    if done_box=$(window_named Information) && [[ -n $done_box ]]; then
        focus "$done_box" || fail "the \"Done!!!\" box did not get the focus"
        xdotool key Return
        wait_until not_showing Information || fail "Return did not close the \"Done!!!\" box"
    else
        fail "no \"Done!!!\" box after the directory was chosen"
    fi
    check_results classic
fi

# --- One job per page of more jobs --------------------------------------------------------------
chips_setup() { set_field chips w 4; }
checksums_setup() { click "$form" "${stamp_radio[@]}"; }
convert_setup() { set_field convert b 16; }
lines_setup() { set_field lines d 7,6,5,4,3,2,0,1; }
bank_setup() {
    click "$form" "${cut_radio[@]}"
    set_field bank h 4000
    set_field bank b 4
}
run_page chips chips_setup split --ways 4
run_page checksums checksums_setup stamp --algo crc32 --append
run_page convert convert_setup convert --to ihex --record-bytes 16
run_page lines lines_setup lines --data-bits 7,6,5,4,3,2,0,1
run_page bank bank_setup bank --split --size 4000 --banks 4

if ((failures)); then
    kept=$(mktemp -d "${TMPDIR:-/tmp}/workbench-jobs.XXXXXX")
    cp "$work"/*.png "$work"/*.log "$kept/" 2>/dev/null
    echo "$failures check(s) failed; screenshots and logs in $kept" >&2
    exit 1
fi
echo "Each family's job run from the workbench by mouse and keyboard writes morvane-cli's bytes"
