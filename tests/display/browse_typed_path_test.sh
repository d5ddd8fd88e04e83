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
# shellcheck source=x_session.sh
source "$(dirname "$0")/x_session.sh"
# Client pixels of the classic form: the middles of Beginning and End.
begin_field=(407 88)
end_field=(407 136)

mkdir -p "$work/in" "$work/out"
# 32 bytes 01..20; a second name that begins like the source keeps the dialog's list showing.
printf '%b' "$(printf '\\x%02x' $(seq 1 32))" >"$work/in/rom.bin"
cp "$work/in/rom.bin" "$work/in/rom.bin.bak"
"$cli" bit15 --quiet --begin 4 --end C -o "$work/expected.000" "$work/in/rom.bin"

start_window "$app"

# --- Browse: the path typed, Enter while the list shows ---------------------------------------
if ! dialog=$(open_dialog "${browse[@]}" 'Open File' no-open-file); then
    echo "FAIL: Browse opened no dialog" >&2
    exit 1
fi
# Reading the name back also waits until the dialog has taken every key typed before; End then
# leaves the cursor where typing left it. Neither key changes the name, so the list stays.
type_text "$work/in/rom.bin" "$dialog" "End shift+Home BackSpace" ||
    fail "the dialog's name field would not read $work/in/rom.bin"
xdotool key End
wait_until list_showing || fail "the dialog's list of names was not showing before Enter"
screenshot 1-list
xdotool key Return
wait_until not_showing 'Open File' || fail "Enter did not close the dialog"
screenshot 2-after-enter
# The list goes with the dialog: a short wait covers only the two windows' unmapping.
wait_s=$retry_s wait_until list_gone ||
    fail "the list of names stayed on screen after the dialog closed"

# --- Beginning 6, End E, each left with Tab; Start clicked once --------------------------------
focus "$form" || fail "the window did not get the focus back from the dialog"
click "$form" "${begin_field[@]}"
retype 6 "$form"
retype E "$form"
screenshot 3-fields
click "$form" "${start_button[@]}"
if chooser=$(window_named 'Select Directory') && [[ -n $chooser ]]; then
    answer_dialog "$chooser" 'Select Directory' "$work/out"
    close_done_box
else
    screenshot no-chooser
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

finish browse-typed-path \
    "Browse by a typed path and Enter leaves no list behind; the fields are corrected when left"
