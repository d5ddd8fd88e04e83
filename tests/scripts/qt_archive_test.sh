#!/usr/bin/env bash
# scripts/build-qt-windows.sh and the prebuilt Qt archive, in a copy of the tree beside a
# shared/qt-windows/ directory, with a stand-in installer that notes its call and stops the
# script where the hour-long build would start. The archive is packed by the script's own
# --archive from a small stand-in Qt. A fitting archive is unpacked into an empty cache; one
# changed byte, another KEY, a missing digest file or an archive holding another KEY's Qt is
# refused with one line saying which, and the script falls back to building (or, with --cached,
# to no Qt).
# Usage: qt_archive_test.sh SOURCE_DIR
set -uo pipefail

source_dir=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# No git repository above the work directory decides where shared/ is.
export GIT_CEILING_DIRECTORIES=$work

tree=$work/clone
shared=$work/shared/qt-windows
mkdir -p "$tree/scripts"
cp "$source_dir/scripts/build-qt-windows.sh" "$tree/scripts/"
cp -r "$source_dir/scripts/qt-windows" "$tree/scripts/"
printf '#!/bin/sh\necho "need-packages $*" >>"%s"\nexit 7\n' "$work/calls" \
    >"$tree/scripts/need-packages.sh"
chmod +x "$tree/scripts/need-packages.sh"

key=$("$tree/scripts/build-qt-windows.sh" --key)
version=$(sed -n 's/^qt_version=//p' "$tree/scripts/build-qt-windows.sh")
name=qt-$version-win64-static-$key
[[ $key =~ ^[0-9a-f]{12}$ ]] || fail "--key printed '$key'"

# A stand-in installed Qt of the given name in the cache directory given.
installed_qt() {
    mkdir -p "$1/morvane/$2/lib"
    echo "qt $version stand-in" >"$1/morvane/$2/.complete"
    head -c 3000 /dev/urandom >"$1/morvane/$2/lib/libQt6Core.a"
}

# --- --archive packs the cached Qt with its digest file -------------------------------------
installed_qt "$work/seed" "$name"
packed=$(XDG_CACHE_HOME=$work/seed "$tree/scripts/build-qt-windows.sh" --archive "$work/packed" 2>/dev/null)
good=$work/packed/$name.tar.xz
[[ $packed == "$good" ]] || fail "--archive printed '$packed', expected $good"
(cd "$work/packed" && sha256sum --quiet -c "$name.tar.xz.sha256") ||
    fail "--archive: the digest file does not check"
[[ $(tar -tJf "$good" | grep -cv "^$name/") -eq 0 ]] ||
    fail "--archive: members outside $name/: $(tar -tJf "$good" | grep -v "^$name/")"
[[ -z $(cat "$work/calls" 2>/dev/null) ]] || fail "--archive of a cached Qt installed or built"

# Places the given files in shared/qt-windows/ (nothing: no such directory).
shared_holds() {
    rm -rf "$work/shared"
    [[ $# -gt 0 ]] && mkdir -p "$shared" && cp "$@" "$shared/"
}
# Runs the script with a fresh empty cache; sets status, out (its last line), err, calls.
runs=0
run() {
    runs=$((runs + 1))
    cache=$work/cache$runs
    mkdir -p "$cache"
    rm -f "$work/calls"
    out=$(cd "$work" && XDG_CACHE_HOME=$cache "$@" 2>"$work/err" | tail -n 1)
    status=${PIPESTATUS[0]}
    err=$(cat "$work/err")
    calls=$(cat "$work/calls" 2>/dev/null)
}
script=$tree/scripts/build-qt-windows.sh

# A fitting archive: unpacked into the cache, no build; the next run finds the cache.
shared_holds "$good" "$good.sha256"
for mode in "" --cached; do
    run "$script" $mode
    [[ $status -eq 0 && $out == "$cache/morvane/$name" ]] ||
        fail "[fitting ${mode:-build}] exit $status, printed '$out': $err"
    cmp -s "$work/seed/morvane/$name/lib/libQt6Core.a" "$cache/morvane/$name/lib/libQt6Core.a" ||
        fail "[fitting ${mode:-build}] the Qt was not unpacked into the cache"
    [[ $(ls -A "$cache/morvane") == "$name" ]] ||
        fail "[fitting ${mode:-build}] the cache holds: $(ls -A "$cache/morvane")"
    [[ $err == "prebuilt Qt: unpacked $shared/$name.tar.xz into $cache/morvane/$name" ]] ||
        fail "[fitting ${mode:-build}] said: $err"
    [[ -z $calls ]] || fail "[fitting ${mode:-build}] installed or built: $calls"
done
out=$(XDG_CACHE_HOME=$cache "$script" --cached 2>"$work/err")
[[ $? -eq 0 && $out == "$cache/morvane/$name" && ! -s $work/err ]] ||
    fail "[cached] a second run did not take the cache quietly: $out $(cat "$work/err")"

# The same archive named by MORVANE_QT_WINDOWS_ARCHIVE, relative to where the script starts.
shared_holds
mkdir -p "$work/elsewhere"
cp "$good" "$work/elsewhere/qt.tar.xz"
cp "$good.sha256" "$work/elsewhere/qt.tar.xz.sha256"
run env MORVANE_QT_WINDOWS_ARCHIVE=elsewhere/qt.tar.xz "$script" --cached
[[ $status -eq 0 && -f $cache/morvane/$name/.complete ]] ||
    fail "[named archive] exit $status: $err"

# --- Refused archives: one line saying which, then the build (or, with --cached, no Qt) -----
# One byte changed in the middle.
cp "$good" "$work/damaged.tar.xz"
offset=$(($(stat -c %s "$good") / 2))
byte=$(od -An -tu1 -j "$offset" -N 1 "$good" | tr -d ' ')
printf "\\$(printf '%03o' $(((byte + 1) % 256)))" |
    dd of="$work/damaged.tar.xz" bs=1 seek="$offset" conv=notrunc status=none
cmp -s "$good" "$work/damaged.tar.xz" && fail "the damaged copy equals the archive"
mkdir -p "$work/damaged"
cp "$work/damaged.tar.xz" "$work/damaged/$name.tar.xz"
cp "$good.sha256" "$work/damaged/$name.tar.xz.sha256"
# Another KEY: the archive and its digest under another name.
other=qt-$version-win64-static-000000000000
mkdir -p "$work/otherkey"
cp "$good" "$work/otherkey/$other.tar.xz"
(cd "$work/otherkey" && sha256sum "$other.tar.xz" >"$other.tar.xz.sha256")
# This KEY's name and a true digest, but another KEY's Qt inside.
installed_qt "$work/otherseed" "$other"
mkdir -p "$work/wrongqt"
tar -C "$work/otherseed/morvane" -cJf "$work/wrongqt/$name.tar.xz" "$other"
(cd "$work/wrongqt" && sha256sum "$name.tar.xz" >"$name.tar.xz.sha256")

# case | files in shared/qt-windows/ | what the line says
cases=(
    "damaged|$work/damaged/$name.tar.xz $work/damaged/$name.tar.xz.sha256|$shared/$name.tar.xz does not match its digest"
    "other key|$work/otherkey/$other.tar.xz $work/otherkey/$other.tar.xz.sha256|$shared holds key 000000000000, not this configuration's $key"
    "no digest file|$good|no digest file $shared/$name.tar.xz.sha256"
    "another Qt inside|$work/wrongqt/$name.tar.xz $work/wrongqt/$name.tar.xz.sha256|$shared/$name.tar.xz holds no complete $name"
    "no shared directory||no $work/clone/../shared/qt-windows/$name.tar.xz"
)
for case in "${cases[@]}"; do
    IFS='|' read -r what files says <<<"$case"
    # shellcheck disable=SC2086
    shared_holds $files
    run "$script"
    [[ $err == "prebuilt Qt: $says"*"; building Qt instead (about an hour)" ]] ||
        fail "[$what] said: $err"
    [[ $calls == need-packages* && $status -eq 7 ]] ||
        fail "[$what] did not go on to build (exit $status, calls '$calls')"
    [[ -z $(ls -A "$cache/morvane" 2>/dev/null) ]] ||
        fail "[$what] left in the cache: $(ls -A "$cache/morvane")"
    run "$script" --cached
    [[ $status -eq 1 && -z $out && -z $calls ]] ||
        fail "[$what --cached] exit $status, printed '$out', calls '$calls'"
    [[ $err == "prebuilt Qt: $says"*"; not used; no Qt for Windows then" ]] ||
        fail "[$what --cached] said: $err"
done
run env MORVANE_QT_WINDOWS_ARCHIVE="$work/missing.tar.xz" "$script" --cached
[[ $status -eq 1 && $err == "prebuilt Qt: no $work/missing.tar.xz; not used"* ]] ||
    fail "[missing named archive] exit $status, said: $err"

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "build-qt-windows.sh takes a fitting prebuilt Qt and refuses the others with one line"
