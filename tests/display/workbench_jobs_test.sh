#!/usr/bin/env bash
# One job per family run from the workbench as a user runs it: on a virtual X display (Xvfb) with
# a window manager (openbox), by mouse and keyboard through xdotool. A file is opened by its typed
# path in the Open File dialog; then on each page a tab is clicked, an option set (a click, a
# label's Alt shortcut and typing, read back, or a file added through its Add dialog), Run (or
# the classic Start) clicked and the directory chooser answered by typing. Each job's results
# must be those morvane-cli writes for the same job, byte for byte, and under the same names;
# what the Compare and Identify pages report
# must be what morvane-cli reports.
# Usage: workbench_jobs_test.sh MORVANE MORVANE_CLI
# Exits 77 (skipped) when Xvfb, openbox, xdotool or xclip is missing (scripts/install-deps.sh
# installs them).
set -uo pipefail
app=$(realpath "$1")
cli=$(realpath "$2")
docs=$(realpath "$(dirname "$0")/../../docs")
# shellcheck source=x_session.sh
source "$(dirname "$0")/x_session.sh"

# Client pixels of the workbench (its default size, the form at its top left): the classic Swap
# page's tab and its "Long" option; the tabs of more jobs, the options clicked on their pages,
# the Add button of a page's list of files, the start of the "Will write" preview's first line
# and a point of the preview past its last, and the Run button, at the same place on every page.
swap_tab=(69 57)
swap_long=(27 126)
declare -A tab=([chips]="29 251" [checksums]="104 251" [convert]="186 251" [lines]="250 251"
    [guess]="322 251" [bank]="394 251" [compare]="460 251" [identify]="534 251"
    [patch]="598 251")
stamp_radio=(162 280)
cut_radio=(171 280)
reads_radio=(170 279)
write_view_box=(50 307)
add_button=(437 320)
preview_start=(491 292)
preview_end=(800 420)
run_button=(771 453)

mkdir -p "$work/in" "$work/win" "$work/cli"
source_file=$work/in/rom.bin
# 16 KiB of random bytes: no period for a job to hide a fault behind.
head -c 16384 /dev/urandom >"$source_file"

# Whether the window's results for job $1 are there and equal to morvane-cli's, name for name.
same_results() {
    [[ -n $(ls -A "$work/win/$1") ]] && diff -r -q "$work/win/$1" "$work/cli/$1" >/dev/null
}
# The names in directory $1, on one line.
names_in() {
    (shopt -s nullglob dotglob && cd "$1" && echo *)
}
# Clicks client pixel ($2, $3), which opens the directory chooser, and answers it with the
# directory of job $1.
answer_chooser() {
    local name=$1 chooser
    if ! chooser=$(open_dialog "$2" "$3" 'Select Directory' "$name-no-chooser"); then
        fail "$name: a click on ($2, $3) opened no directory chooser"
        return 1
    fi
    answer_dialog "$chooser" 'Select Directory' "$work/win/$name"
}
# Waits until the window has written what morvane-cli wrote for job $1 (a set of results is
# published whole).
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
# Adds the file $2 to the list of the page shown through its Add button and the dialog named $1.
add_file() {
    local dialog
    if dialog=$(open_dialog "${add_button[@]}" "$1" no-add-dialog); then
        answer_dialog "$dialog" "$1" "$2"
    else
        fail "Add opened no dialog named '$1'"
    fi
}
# Prints the text of the "Will write" preview, as dragging over it selects it. The drag starts
# past the text, which ends any selection made before (one that started on selected text would
# move the text instead), and ends at the text's start.
preview_text() {
    focus "$form" || return 1
    clear_selection || return 1
    xdotool mousemove --window "$form" "${preview_end[@]}" mousedown 1 \
        mousemove --window "$form" "${preview_start[@]}" mouseup 1
    selection_after
}
# Whether the preview holds the line $1 (a run's report comes after the paths it wrote).
preview_has() {
    local text
    text=$(preview_text) && grep -qxF -- "$1" <<<"$text"
}
# Waits until the preview reports the line $2 for job $1, reading it once a second: two presses
# of the mouse closer in time would make a double click, which selects by words.
check_report() {
    if ! poll_s=1 wait_until preview_has "$2"; then
        screenshot "$1-report"
        fail "$1: the preview does not read '$2' but '$(preview_text)'"
    fi
}
# Runs the page of job $1 as set up by the command $2: its tab, the set-up, Run and the
# chooser. With more arguments, morvane-cli runs the job they give on the source file into the
# job's directory first (else the caller has filled it).
run_page() {
    local name=$1 setup=$2
    shift 2
    mkdir -p "$work/win/$name" "$work/cli/$name"
    if (($#)); then
        "$cli" "$@" --quiet --out "$work/cli/$name" "$source_file" ||
            fail "$name: morvane-cli $* failed"
    fi
    focus "$form" || fail "the window did not get the focus"
    # shellcheck disable=SC2086
    click "$form" ${tab[$name]}
    "$setup"
    screenshot "$name-set"
    answer_chooser "$name" "${run_button[@]}"
}

start_window "$app"
take_file "$source_file"

# --- The classic form: Swap, Long, Start --------------------------------------------------------
mkdir -p "$work/win/classic" "$work/cli/classic"
"$cli" swap --long --quiet --out "$work/cli/classic" "$source_file" || fail "morvane-cli swap failed"
focus "$form" || fail "the window did not get the focus back from the dialog"
click "$form" "${swap_tab[@]}"
click "$form" "${swap_long[@]}"
screenshot classic-set
if answer_chooser classic "${start_button[@]}"; then
    close_done_box
    check_results classic
fi

# --- One job per page of more jobs, on the random source --------------------------------------
chips_setup() { set_field chips w 4; }
checksums_setup() { click "$form" "${stamp_radio[@]}"; }
convert_setup() { set_field convert b 16; }
lines_setup() { set_field lines d 7,6,5,4,3,2,0,1; }
bank_setup() {
    click "$form" "${cut_radio[@]}"
    set_field bank h 4000
    set_field bank b 4
}
run_page chips chips_setup split --ways 4 && check_results chips
run_page checksums checksums_setup stamp --algo crc32 --append && check_results checksums
run_page convert convert_setup convert --to ihex --record-bytes 16 && check_results convert
run_page lines lines_setup lines --data-bits 7,6,5,4,3,2,0,1 && check_results lines
run_page bank bank_setup bank --split --size 4000 --banks 4 && check_results bank

# Compare: the source and two more reads of the chip, unstable at two addresses (one where all
# three reads differ, so each bit has its own majority); the majority is written, the count of
# unstable addresses reported.
mkdir -p "$work/reads" "$work/cli/compare"
cp "$source_file" "$work/reads/read2.bin"
cp "$source_file" "$work/reads/read3.bin"
printf '\x55' | dd of="$work/reads/read2.bin" bs=1 seek=100 conv=notrunc status=none
printf '\x11' | dd of="$work/reads/read3.bin" bs=1 seek=100 conv=notrunc status=none
printf '\xaa' | dd of="$work/reads/read3.bin" bs=1 seek=9000 conv=notrunc status=none
# morvane-cli writes the majority beside the first read: a copy of the source, removed after.
cp "$source_file" "$work/cli/compare/"
"$cli" compare --reads "$work/cli/compare/rom.bin" "$work/reads/read2.bin" \
    "$work/reads/read3.bin" >"$work/compare.txt"
rm "$work/cli/compare/rom.bin"
unstable=$(sed -n 's/.*: unstable: \([0-9]*\) of .*/\1/p' "$work/compare.txt")
[[ $unstable == 2 ]] || fail "compare: morvane-cli found '$unstable' unstable addresses, not 2"
compare_setup() {
    click "$form" "${reads_radio[@]}"
    add_file 'Add files to compare' "$work/reads/read2.bin"
    add_file 'Add files to compare' "$work/reads/read3.bin"
}
if run_page compare compare_setup; then
    check_results compare
    check_report compare "$unstable unstable addresses; the majority is written."
fi

# Patch: a BPS patch that morvane-cli made from the source to a changed and longer image,
# applied to the source.
mkdir -p "$work/patches" "$work/cli/patch"
cp "$source_file" "$work/patches/changed.bin"
printf 'changed' | dd of="$work/patches/changed.bin" bs=1 seek=4000 conv=notrunc status=none
head -c 300 /dev/urandom >>"$work/patches/changed.bin"
"$cli" patch create --quiet --out "$work/patches" "$source_file" "$work/patches/changed.bin" ||
    fail "patch: morvane-cli patch create failed"
"$cli" patch apply --quiet --out "$work/cli/patch" "$work/patches/changed.bps" "$source_file" ||
    fail "patch: morvane-cli patch apply failed"
cmp -s "$work/cli/patch/changed.bin" "$work/patches/changed.bin" ||
    fail "patch: morvane-cli's patch did not give the changed image back"
patch_setup() { add_file Add "$work/patches/changed.bps"; }
run_page patch patch_setup && check_results patch

# --- Byte order and Identify, on a manual's text as the even chip then the odd one -------------
# The guess finds the two chips (deint2, which no classic page undoes) by the text they hold;
# the DAT knows the text, which the window finds as another view of the file and writes.
mkdir -p "$work/text" "$work/dats"
cat "$docs"/*.md | head -c 16384 >"$work/text/manual.rom"
"$cli" split --quiet --out "$work/text" "$work/text/manual.rom" || fail "morvane-cli split failed"
source_file=$work/in/chips.bin
cat "$work/text/manual.rom.even" "$work/text/manual.rom.odd" >"$source_file"
read -r crc sha < <("$cli" sum "$work/text/manual.rom" |
    sed -n 's/.*CRC-32[^=]*=\([0-9A-F]*\) SHA-1=\([0-9A-F]*\).*/\1 \2/p')
cat >"$work/dats/manual.dat" <<EOF
<?xml version="1.0"?>
<datafile>
  <header><name>Display fixtures</name></header>
  <game name="manual"><description>A manual's text</description>
    <rom name="manual.rom" size="16384" crc="$crc" sha1="$sha"/>
  </game>
</datafile>
EOF
take_file "$source_file"
run_page guess true guess --apply && check_results guess

mkdir -p "$work/cli/identify"
"$cli" identify --dat "$work/dats" "$source_file" >"$work/identify.txt" ||
    fail "identify: morvane-cli found no match: $(cat "$work/identify.txt")"
"$cli" identify --apply --quiet --dat "$work/dats" --out "$work/cli/identify" "$source_file" ||
    fail "identify: morvane-cli identify --apply failed"
cmp -s "$work/cli/identify/chips.bin.idf" "$work/text/manual.rom" ||
    fail "identify: morvane-cli did not write the manual's text"
# The match as the window words it, from morvane-cli's: the set, the entry, the DAT; a view
# other than the file as it is ("after deint2") said so.
set_name=$(sed -n '1s/^[^:]*: "\([^"]*\)".*/\1/p' "$work/identify.txt")
dat_name=$(sed -n '1s/^[^:]*: "[^"]*" (\([^)]*\)).*/\1/p' "$work/identify.txt")
entry=$(sed -n '2s/^ *entry "\([^"]*\)".*/\1/p' "$work/identify.txt")
match="$set_name: $entry ($dat_name)"
grep -q '^[^:]*: "[^"]*" ([^)]*) after ' "$work/identify.txt" &&
    match+=", as another view of the dump"
identify_setup() {
    set_field identify d "$work/dats"
    # Leaving the field sets the folders.
    xdotool key Tab
    click "$form" "${write_view_box[@]}"
}
if run_page identify identify_setup; then
    check_results identify
    check_report identify "$match"
fi

finish workbench-jobs \
    "Each family's job run from the workbench by mouse and keyboard writes morvane-cli's bytes"
