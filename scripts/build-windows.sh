#!/usr/bin/env bash
# Cross-builds the Qt-free core, morvane-cli.exe and the core tests for 64-bit Windows with
# mingw-w64 (static .exe files, no DLLs needed) and tests them under wine:
#   - the core test program (tests/core without the *_posix_test.cpp files);
#   - morvane-cli.exe against the Linux morvane-cli: random inputs through all 21 job codes,
#     results compared byte for byte;
#   - Windows cases from the shell: drive and backslash paths, a second run replacing its
#     result, a 3 GiB sparse file, non-ASCII names, standard input and output, a reader that
#     closes the pipe early, error texts.
# Installs the Debian packages it needs. Ends with "N passed, N failed"; exits non-zero when
# anything failed.
#
# The window, morvane.exe, is built and tested too (driven under wine on a virtual display,
# tests/windows/window_test.sh), and its zip and installer made and tried, when the static Qt
# for Windows is in its cache or a prebuilt archive of it is at hand (shared/qt-windows/ beside
# the repository, or $MORVANE_QT_WINDOWS_ARCHIVE: unpacked in seconds). Building that Qt takes
# about an hour, so without either the window is left out, and said so loudly:
# scripts/build-qt-windows.sh builds it once.
#
#   scripts/build-windows.sh             build and test (the window too when Qt is at hand)
#   scripts/build-windows.sh --package   build Qt when missing, build both programs and make the
#                                        portable zip and the installer in $MORVANE_WIN_BUILD
#                                        (no tests)
#
# The Windows programs end up in $MORVANE_WIN_BUILD/bin (build-win by default). The Linux
# morvane-cli to compare with is $MORVANE_LINUX_CLI when set (e.g. the one the Linux suite has
# just built), else it is built in $MORVANE_LINUX_BUILD (build-winlinux).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
win_build=$(realpath -m "${MORVANE_WIN_BUILD:-build-win}")
linux_build=${MORVANE_LINUX_BUILD:-build-winlinux}
linux_cli=${MORVANE_LINUX_CLI:+$(realpath "$MORVANE_LINUX_CLI")}
started=$SECONDS
package=false
case ${1:-} in
--package) package=true ;;
"") ;;
*)
    echo "usage: $0 [--package]" >&2
    exit 2
    ;;
esac

# --- Packages ---------------------------------------------------------------------------------
packages=(
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest
    wine wine64
    # The window: its icon, the installer, the window test on a virtual display.
    librsvg2-bin icoutils nsis unzip xvfb xdotool x11-utils imagemagick fonts-wine
)
scripts/need-packages.sh "${packages[@]}"
if [[ -z $linux_cli ]]; then
    # The Linux reference build needs what the project's own set-up installs.
    scripts/install-deps.sh
fi

# --- The static Qt of the window --------------------------------------------------------------
if $package; then
    qt_prefix=$(scripts/build-qt-windows.sh | tail -1)
else
    qt_prefix=$(scripts/build-qt-windows.sh --cached) || qt_prefix=""
fi
window_args=(-DMORVANE_BUILD_APP=OFF)
window_targets=()
if [[ -n $qt_prefix ]]; then
    echo "== the window: with Qt from $qt_prefix"
    window_args=(-DMORVANE_BUILD_APP=ON -DCMAKE_FIND_ROOT_PATH="$qt_prefix"
        -DCMAKE_PREFIX_PATH="$qt_prefix" -DQT_HOST_PATH=/usr
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
    window_targets=(morvane)
else
    cat >&2 <<'NOTE'
**********************************************************************************************
**  NOT BUILT: the Windows window (morvane.exe). No static Qt for Windows is cached, and    **
**  no prebuilt archive of it fits (see the line above). Build it once with                 **
**  scripts/build-qt-windows.sh (about an hour on 2 cores), then run this script again;     **
**  morvane-cli.exe is built and tested as usual.                                           **
**********************************************************************************************
NOTE
fi

# --- Builds -----------------------------------------------------------------------------------
build_tests=ON
if $package; then
    build_tests=OFF
fi
cmake -S . -B "$win_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DMORVANE_BUILD_TESTS=$build_tests "${window_args[@]}" -DMORVANE_BUILD_BENCH=OFF \
    -DMORVANE_WERROR="${MORVANE_WERROR:-OFF}" >/dev/null
# The portable zip and the installer of what is built (CPack; both programs when the window is).
make_packages() {
    rm -f "$win_build"/morvane-*-windows-x64.*
    if ! (cd "$win_build" && cpack -G ZIP && cpack -G NSIS) >"$win_build/cpack.log" 2>&1; then
        cat "$win_build/cpack.log" >&2
        return 1
    fi
}
if $package; then
    cmake --build "$win_build" --target morvane-cli "${window_targets[@]}" -j2
    make_packages
    echo "Windows packages:"
    ls -l "$win_build"/morvane-*-windows-x64.*
    exit 0
fi
cmake --build "$win_build" --target morvane-cli morvane_core_tests "${window_targets[@]}" -j2
if [[ -z $linux_cli ]]; then
    cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DMORVANE_BUILD_APP=OFF -DMORVANE_BUILD_BENCH=OFF -DMORVANE_BUILD_TESTS=OFF >/dev/null
    cmake --build "$linux_build" --target morvane-cli -j2
    linux_cli=$root/$linux_build/src/cli/morvane-cli
fi
if [[ ! -x $linux_cli ]]; then
    echo "no Linux morvane-cli at $linux_cli" >&2
    exit 1
fi
built=$SECONDS
exe=$win_build/bin/morvane-cli.exe
tests_exe=$win_build/bin/morvane_core_tests.exe

# --- Wine: a prefix of its own in the build tree, console only, no dialogs --------------------
export WINEPREFIX=$win_build/wineprefix
export WINEDEBUG=-all
export WINEARCH=win64
# No Mono or Gecko installer prompts: nothing here needs .NET or HTML.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    timeout 300 wine wineboot --init >/dev/null 2>&1
    timeout 300 wineserver --wait >/dev/null 2>&1 || true
fi
# One server for every run below, so each program starts in a fraction of a second.
# (It may be running already from an earlier run; wine then simply uses that one.)
# Its output goes nowhere: a server holding this script's output open would keep a pipe reading
# it waiting.
wineserver --persistent </dev/null >/dev/null 2>&1 || true
trap 'wineserver --kill 2>/dev/null || true' EXIT

# Wine's own failure to start a program: the new process could not map the shared user data at
# its fixed address (a mapping placed at random took it; about one start in a few thousand
# meets it, whatever the load), and the program never ran. Wine then prints this on its err
# channel of virtual memory and exits with 1.
wine_start_failure='failed to map the shared user data'
start_tries=3

# A Windows program; a hung one ends the check instead of the script. A start that wine itself
# failed (above) is made again, up to $start_tries times, and said on stderr; any other outcome
# is the program's. Wine's virtual-memory messages, which only that check asks for, are kept out
# of the program's stderr.
win() {
    local err status try
    err=$(mktemp)
    for ((try = 1; ; try++)); do
        status=0
        WINEDEBUG=-all,err+virtual timeout 300 wine "$@" 2>"$err" || status=$?
        if ((status == 0 || try == start_tries)) || ! grep -q "$wine_start_failure" "$err"; then
            break
        fi
        echo "note: wine did not start $1 (try $try of $start_tries); starting it again" >&2
    done
    grep -Ev '(^|:)err:virtual:' "$err" >&2 || true
    rm -f "$err"
    return "$status"
}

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

# --- The core and CLI test program ------------------------------------------------------------
echo "== core tests under wine"
# Most of the time goes into starting morvane-cli.exe under wine, so the cases run in a few
# shards side by side.
shards=3
core_started=$SECONDS
# The test program's own starts of morvane-cli.exe are tried again when wine fails them
# (windows_test_support.h); a shard whose program wine failed to start (it ran no test and
# printed nothing) is started again here, up to $start_tries times. Its programs inherit
# WINEDEBUG, which stays -all for them: their stderr is what the tests compare.
for ((shard = 0; shard < shards; shard++)); do
    (
        cd "$win_build"
        for ((try = 1; ; try++)); do
            status=0
            GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
                timeout 900 wine "$tests_exe" --gtest_brief=1 >"core-tests.$shard.log" 2>&1 ||
                status=$?
            if ((status == 0 || try == start_tries)) || [[ -s core-tests.$shard.log ]]; then
                break
            fi
            echo "note: wine did not start the core tests (shard $shard, try $try)" >&2
        done
        echo "$status" >"core-tests.$shard.status"
    ) &
done
wait
for ((shard = 0; shard < shards; shard++)); do
    test_log=$win_build/core-tests.$shard.log
    status=$(cat "$win_build/core-tests.$shard.status")
    cat "$test_log"
    ran=$(sed -n 's/^\[==========\] \([0-9]*\) tests\? from .* ran.*/\1/p' "$test_log" | tail -1)
    passed_tests=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' "$test_log" | tail -1)
    ran=${ran:-0}
    failed_tests=$((ran - ${passed_tests:-0}))
    if [[ $status -ne 0 && $failed_tests -eq 0 ]]; then
        fail "core tests (shard $shard) exited with $status"
    fi
    if [[ $ran -eq 0 ]]; then
        fail "core tests (shard $shard) ran no test"
    fi
    passed=$((passed + ran - failed_tests))
    failed=$((failed + failed_tests))
done
echo "core tests: $((SECONDS - core_started)) s"

# --- Every job code: the Windows program gives the Linux program's bytes ----------------------
echo "== job codes: wine against Linux"
work=$win_build/checks
rm -rf "$work"
mkdir -p "$work/in"
# Sizes around the read chunks and the 32-bit groups: one word, three words, odd word counts.
sizes=(2 6 4098 65542 1048582 9437186)
files=()
for size in "${sizes[@]}"; do
    head -c "$size" /dev/urandom >"$work/in/r$size.bin"
    files+=("in/r$size.bin")
done
# An odd size fails the same way on both.
head -c 1001 /dev/urandom >"$work/in/odd.bin"
files+=("in/odd.bin")

hex16() { printf '%04X' $((RANDOM & 0xFFFF)); }
# A word and a long that occur in the largest input, so that Replace finds something.
word_at=$(od -An -tx1 -j 4100 -N 2 "$work/in/r9437186.bin" | tr -d ' \n')
long_at=$(od -An -tx1 -j 8200 -N 4 "$work/in/r9437186.bin" | tr -d ' \n')
bits=$((RANDOM % 15 + 1))
jobs=(
    "000:bit15" "001:bit15 --invert" "002:bit15 --clear" "003:bit15 --clear --invert"
    "100:swap" "101:swap --long"
    "200:negate --byte" "201:negate --word" "202:negate --long"
    "300:reverse" "301:reverse --word" "302:reverse --long"
    "400:logic --data $(hex16)" "401:logic --xor --data $(hex16)" "402:logic --and --data $(hex16)"
    "500:shift --bits $bits" "501:shift --cyclic --bits $bits"
    "502:shift --right --bits $bits" "503:shift --right --cyclic --bits $bits"
    "600:replace --old $word_at --new $(hex16)" "601:replace --long --old $long_at --new $(hex16)"
)
# Whole files, odd bounds inside, and a block that runs past the end of most files.
blocks=("" "--begin 3 --end 1001" "--begin 7FF --end 8FFFF3")
echo "inputs ${sizes[*]} bytes; shift by $bits; replace $word_at and $long_at"

for job in "${jobs[@]}"; do
    code=${job%%:*}
    read -r -a args <<<"${job#*:}"
    for b in "${!blocks[@]}"; do
        read -r -a bounds <<<"${blocks[$b]}"
        rm -rf "$work/lin" "$work/win"
        set +e
        (cd "$work" && "$linux_cli" "${args[@]}" "${bounds[@]}" --quiet --out lin "${files[@]}") \
            >/dev/null 2>"$work/lin.err"
        lin_status=$?
        # Windows paths on the command line: a drive path with backslashes for --out, relative
        # backslash paths for the sources.
        (cd "$work" && win "$exe" "${args[@]}" "${bounds[@]}" --quiet --out "$(winpath "$work/win")" \
            "${files[@]//\//\\}") >/dev/null 2>"$work/win.err"
        win_status=$?
        set -e
        what="$code ${job#*:} ${blocks[$b]:-(whole)}"
        if [[ $lin_status -ne $win_status ]]; then
            fail "$what: exit $win_status under wine, $lin_status on Linux"
            continue
        fi
        for f in "${files[@]}"; do
            name=${f#in/}.$code
            if [[ -e $work/lin/$name && -e $work/win/$name ]]; then
                if cmp -s "$work/lin/$name" "$work/win/$name"; then
                    pass
                else
                    fail "$what: $name differs"
                    cp "$work/win/$name" "$work/$name.win"
                fi
            elif [[ -e $work/lin/$name || -e $work/win/$name ]]; then
                fail "$what: $name written by only one of them"
            else
                pass # refused by both (odd size, empty block)
            fi
        done
        # The same error texts for the same files (paths written each side's way).
        if ! diff <(sed 's/^[^:]*: [^:]*: //' "$work/lin.err") \
            <(sed 's/^[^:]*: [^:]*: //' "$work/win.err" | tr -d '\r') >/dev/null; then
            fail "$what: other messages: $(cat "$work/win.err") / $(cat "$work/lin.err")"
        fi
    done
done

# --- Standard input to standard output: a redirected file and a pipe -------------------------
echo "== standard input and output"
src=$work/in/r1048582.bin
"$linux_cli" swap --long --begin 3 -o "$work/stdio.lin" "$src" >/dev/null
if win "$exe" swap --long --begin 3 -o - - <"$src" | cmp -s - "$work/stdio.lin"; then
    pass
else
    fail "swap --long -o - - <file under wine: the result differs from the Linux result"
fi
if cat "$src" | win "$exe" swap --long --begin 3 -o - - | cmp -s - "$work/stdio.lin"; then
    pass
else
    fail "cat file | swap --long -o - - under wine: the result differs from the Linux result"
fi

# --- A reader that closes the pipe early ----------------------------------------------------
echo "== a reader that closes the pipe early"
# head leaves after a few bytes of results far larger than a pipe holds: the program ends
# quietly, with the status a POSIX shell gives a program that SIGPIPE ended, and leaves no copy
# of standard input behind in its temporary directory (wine's own: it sets TMP itself).
wine_temp=$(win winepath -u "$(win cmd /c 'echo %TEMP%' | tr -d '\r')" | tr -d '\r')
for line in "convert --to ihex -o - $(winpath "$src")" "swap -o - -" "reverse -o - -"; do
    read -r -a args <<<"$line"
    before=$(ls -A "$wine_temp")
    (
        status=0
        win "$exe" "${args[@]}" <"$src" 2>"$work/pipe.err" || status=$?
        echo "$status" >"$work/pipe.status"
    ) | head -c 10 >/dev/null
    if [[ $(cat "$work/pipe.status") != 141 || -s $work/pipe.err ]]; then
        fail "$line | head -c 10: exit $(cat "$work/pipe.status"): $(cat "$work/pipe.err")"
    elif [[ $(ls -A "$wine_temp") != "$before" ]]; then
        fail "$line | head -c 10: left $(comm -13 <(echo "$before") <(ls -A "$wine_temp"))"
    else
        pass
    fi
done

# --- A 3 GiB sparse file, named by drive paths with backslashes -------------------------------
echo "== 3 GiB sparse file"
big=$work/big
mkdir -p "$big"
big_size=$((3 << 30))
truncate -s "$big_size" "$big/rom.bin"
# Sixteen bytes at the very end; Bit #15 then sets the high bit of each of their words.
printf '\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x1a' |
    dd of="$big/rom.bin" bs=1 seek=$((big_size - 16)) conv=notrunc status=none
expected_tail="81 02 83 04 85 06 87 08 89 0a 8b 0c 8d 0e 8f 1a"
big_started=$SECONDS
set +e
big_out=$(win "$exe" bit15 --begin BFFFFFF0 --out "$(winpath "$big/out")" "$(winpath "$big/rom.bin")" \
    2>"$big/err")
big_status=$?
set -e
big_result=$big/out/rom.bin.000
if [[ $big_status -ne 0 ]]; then
    fail "3 GiB file: exit $big_status: $(cat "$big/err")"
elif [[ ${big_out%$'\r'} != "$(winpath "$big/out")\\rom.bin.000" ]]; then
    fail "3 GiB file: printed '$big_out'"
elif [[ $(stat -c %s "$big_result") -ne $big_size ]]; then
    fail "3 GiB file: the result has $(stat -c %s "$big_result") bytes"
elif [[ $(tail -c 16 "$big_result" | od -An -tx1 | xargs) != "$expected_tail" ]]; then
    fail "3 GiB file: the block came out as $(tail -c 16 "$big_result" | od -An -tx1 | xargs)"
elif ! cmp -s -n $((big_size - 16)) "$big_result" /dev/zero; then
    fail "3 GiB file: bytes before the block changed"
else
    pass
fi
echo "3 GiB file: $((SECONDS - big_started)) s"
rm -rf "$big"

# --- Names outside the ANSI code page, printed as UTF-8 ---------------------------------------
echo "== non-ASCII names"
names=("röm.bin" "日本語のファイル.bin")
mkdir -p "$work/names"
for name in "${names[@]}"; do
    printf '\x12\x34\x56\x78' >"$work/names/$name"
done
set +e
names_out=$(cd "$work/names" && win "$exe" swap "${names[@]}" 2>&1)
names_status=$?
set -e
expected_out=$(printf '.\\%s.100\n' "${names[@]}")
if [[ $names_status -ne 0 || ${names_out//$'\r'/} != "$expected_out" ]]; then
    fail "non-ASCII names: exit $names_status, printed '$names_out'"
else
    for name in "${names[@]}"; do
        if [[ $(od -An -tx1 "$work/names/$name.100" | xargs) == "34 12 78 56" ]]; then
            pass
        else
            fail "non-ASCII names: $name.100 is wrong or missing"
        fi
    done
fi

# --- The window, driven under wine -------------------------------------------------------------
if [[ -n $qt_prefix ]]; then
    echo "== the window under wine"
    window_log=$win_build/window-test.log
    status=0
    tests/windows/window_test.sh "$win_build/bin/morvane.exe" "$linux_cli" \
        "$work/window" >"$window_log" 2>&1 || status=$?
    cat "$window_log"
    counts=$(tail -1 "$window_log")
    if [[ $counts =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
        passed=$((passed + BASH_REMATCH[1]))
        failed=$((failed + BASH_REMATCH[2]))
    else
        fail "the window test ended without its counts (exit $status)"
    fi

    # The packages: the zip holds both programs; the installer, run silently in a prefix of its
    # own, installs them with the Start-menu entry and "Open with", and its uninstaller takes
    # everything away again.
    echo "== the packages"
    version=$(sed -n 's/^project(Morvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    if make_packages; then
        zip_list=$(unzip -Z1 "$win_build/morvane-$version-windows-x64.zip" | sort | xargs)
        top=morvane-$version-windows-x64
        if [[ $zip_list == "$top/LICENSE $top/README.md $top/morvane-cli.exe $top/morvane.exe" ]]; then
            echo "the zip: morvane.exe, morvane-cli.exe, README.md and LICENSE in $top/"
            pass
        else
            fail "the zip holds: $zip_list"
        fi
        (
            export WINEPREFIX=$win_build/wineprefix-install
            rm -rf "$WINEPREFIX"
            installed="$WINEPREFIX/drive_c/Program Files/Morvane"
            menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Morvane"
            open_with='HKLM\Software\Classes\Applications\morvane.exe\shell\open\command'
            timeout 300 wine "$win_build/morvane-$version-windows-x64.exe" /S >/dev/null 2>&1
            timeout 120 wineserver --wait
            for f in morvane.exe morvane-cli.exe README.md LICENSE Uninstall.exe; do
                [[ -f $installed/$f ]] || echo "FAILED: the installer put no $f in Program Files" >&2
            done
            [[ -f $menu/Morvane.lnk ]] || echo "FAILED: no Start-menu entry" >&2
            timeout 120 wine reg query "$open_with" 2>/dev/null | grep -q 'morvane.exe" "%1"' ||
                echo "FAILED: no \"Open with Morvane\" command in the registry" >&2
            timeout 300 wine "$installed/Uninstall.exe" /S >/dev/null 2>&1
            timeout 120 wineserver --wait
            # The uninstaller copies itself away first and works on after it returns.
            for _ in $(seq 30); do
                [[ -e $installed/morvane.exe ]] || break
                sleep 1
            done
            [[ ! -e $installed/morvane.exe && ! -e $menu/Morvane.lnk ]] ||
                echo "FAILED: the uninstaller left the programs or the menu entry" >&2
            timeout 120 wine reg query "$open_with" >/dev/null 2>&1 &&
                echo "FAILED: the uninstaller left the \"Open with\" entry" >&2
            timeout 60 wineserver --kill 2>/dev/null
            true
        ) 2>"$work/install.err"
        if [[ -s $work/install.err ]]; then
            fail "the installer: $(cat "$work/install.err")"
        else
            echo "the installer: both programs, the Start-menu entry and \"Open with\" installed" \
                "silently, and taken away again by the uninstaller"
            pass
        fi
    else
        fail "cpack could not make the packages"
    fi
else
    echo "== the window under wine: NOT RUN (no Qt for Windows at hand; see above)"
fi

echo "build ${built}s (from start), checks $((SECONDS - built))s, total $((SECONDS - started))s"
echo "Windows program: $win_build/bin/morvane-cli.exe"
echo "$passed passed, $failed failed"
((failed == 0))
