#!/usr/bin/env bash
# Runs scripts/run.sh with and without a display, in a copy of the tree whose installer, cmake
# and program are stand-ins that note their call: without a display the script must stop at
# once with its one line, before installing or building anything.
# Usage: run_script_test.sh SOURCE_DIR
set -uo pipefail

source_dir=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

tree=$work/tree
mkdir -p "$tree/scripts" "$tree/build/src/app" "$work/bin"
cp "$source_dir/scripts/run.sh" "$tree/scripts/"
stand_in() {
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$2" "$work/calls" >"$1"
    chmod +x "$1"
}
stand_in "$tree/scripts/install-deps.sh" install-deps
stand_in "$work/bin/cmake" cmake
stand_in "$tree/build/src/app/morvane" morvane

# Runs the script with the environment given as NAME=VALUE words (DISPLAY, WAYLAND_DISPLAY and
# QT_QPA_PLATFORM unset otherwise); sets status, first_line (of stderr) and calls.
run() {
    rm -f "$work/calls"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$work/bin:$PATH" "$@" \
        "$tree/scripts/run.sh" FILE >/dev/null 2>"$work/stderr"
    status=$?
    first_line=$(head -n 1 "$work/stderr")
    calls=$(cat "$work/calls" 2>/dev/null)
}

# No display: one line, exit 1, nothing installed or built.
for environment in "" "QT_QPA_PLATFORM=xcb" "QT_QPA_PLATFORM=wayland"; do
    # shellcheck disable=SC2086
    run $environment
    [[ $status -eq 1 ]] || fail "[$environment] exit $status, expected 1"
    [[ $first_line == "scripts/run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set);"* ]] ||
        fail "[$environment] first line: $first_line"
    [[ $first_line == *"xvfb-run scripts/run.sh"*"the tests need no display"* ]] ||
        fail "[$environment] the line does not say how to run the window: $first_line"
    [[ $(wc -l <"$work/stderr") -eq 1 ]] || fail "[$environment] more than one line on stderr"
    [[ -z $calls ]] || fail "[$environment] ran before refusing: $calls"
done

# A display of either kind, or a platform that needs none: installs, builds and starts.
for environment in "DISPLAY=:99" "WAYLAND_DISPLAY=wayland-0" "QT_QPA_PLATFORM=offscreen"; do
    run "$environment"
    [[ $status -eq 0 ]] || fail "[$environment] exit $status: $(cat "$work/stderr")"
    [[ $calls == install-deps*cmake*cmake*"morvane FILE" ]] ||
        fail "[$environment] calls: $calls"
done

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "scripts/run.sh refuses to build without a display, and runs with one"
