#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks what a desktop and a Debian system
# read from it: the exact tree, the programs' --version, the desktop entry and the metainfo
# (desktop-file-validate, appstreamcli), the icons, the completion's loading, and the manual
# pages rendered by man and groff without a warning.
# Usage: install_test.sh BUILD_DIR VERSION WITH_WINDOW(ON|OFF)
set -euo pipefail

build=$1
version=$2
with_window=$3
app_id=org.morvane.Morvane

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/usr
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
    cat "$work/install.log" >&2
    exit 1
}

# The tree: exactly these files, nothing of the tests or benchmarks.
expected=(
    bin/morvane-cli
    share/bash-completion/completions/morvane-cli
    share/doc/morvane/changelog.gz
    share/doc/morvane/copyright
    share/man/man1/morvane-cli.1.gz
)
if [[ $with_window == ON ]]; then
    expected+=(
        bin/morvane
        share/applications/$app_id.desktop
        share/metainfo/$app_id.metainfo.xml
        share/man/man1/morvane.1.gz
        share/icons/hicolor/scalable/apps/$app_id.svg
    )
    icon_sizes=(16 22 24 32 48 64 128 256)
    for size in "${icon_sizes[@]}"; do
        expected+=("share/icons/hicolor/${size}x${size}/apps/$app_id.png")
    done
fi
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/actual"
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
if ! diff -u "$work/expected" "$work/actual" >"$work/tree.diff"; then
    fail "installed tree differs from the expected one:"
    cat "$work/tree.diff" >&2
fi

# Programs executable, data files not.
while IFS= read -r file; do
    if [[ $file == bin/* ]]; then
        [[ -x $prefix/$file ]] || fail "$file is not executable"
    else
        [[ ! -x $prefix/$file ]] || fail "$file is executable"
    fi
done <"$work/actual"

check_version() {
    local output
    output=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/$1" --version 2>"$work/version.log") ||
        fail "$1 --version exits with $?"
    [[ $output == "$1 $version" ]] || fail "$1 --version prints '$output', not '$1 $version'"
}
check_version morvane-cli
# The changelog's newest entry is this version: the two are raised together.
top=$(gzip -dc "$prefix/share/doc/morvane/changelog.gz" | head -n 1)
[[ $top == "morvane ($version) "* ]] || fail "the changelog's newest entry is '$top', not $version"

if [[ $with_window == ON ]]; then
    check_version morvane
    desktop=$prefix/share/applications/$app_id.desktop
    desktop-file-validate "$desktop" >"$work/desktop.log" 2>&1 || fail "desktop-file-validate"
    if [[ -s $work/desktop.log ]]; then
        fail "desktop-file-validate says:"
        cat "$work/desktop.log" >&2
    fi
    grep -qx "Exec=morvane %f" "$desktop" || fail "the desktop entry does not run 'morvane %f'"
    grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry does not name the icon $app_id"
    # The metainfo on its own and together with the desktop entry it names.
    appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$app_id.metainfo.xml" \
        >"$work/appstream.log" 2>&1 || {
        fail "appstreamcli validate:"
        cat "$work/appstream.log" >&2
    }
    appstreamcli validate-tree --no-net "$work" >"$work/appstream-tree.log" 2>&1 || {
        fail "appstreamcli validate-tree:"
        cat "$work/appstream-tree.log" >&2
    }
    grep -q "<release version=\"$version\"" "$prefix/share/metainfo/$app_id.metainfo.xml" ||
        fail "the metainfo has no release $version"
    newest=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' \
        "$prefix/share/metainfo/$app_id.metainfo.xml" | head -n 1)
    [[ $newest == "$version" ]] || fail "the metainfo's newest release is $newest, not $version"
    # Its homepage is the one the About box shows (kHomepage of the generated header).
    homepage=$(sed -n 's/.*kHomepage = "\(.*\)";/\1/p' "$build/generated/morvane_version.h")
    [[ $homepage == https://* ]] || fail "no homepage in $build/generated/morvane_version.h"
    grep -qF "<url type=\"homepage\">$homepage</url>" \
        "$prefix/share/metainfo/$app_id.metainfo.xml" ||
        fail "the metainfo's homepage is not $homepage"
    # Each PNG is a PNG of its directory's size (width and height from the IHDR chunk).
    for size in "${icon_sizes[@]}"; do
        png=$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png
        [[ -f $png ]] || continue
        read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
            awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
        [[ $(head -c 8 "$png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
            fail "$png is not a PNG"
        [[ $width == "$size" && $height == "$size" ]] || fail "$png is ${width}x$height"
    done
fi

# bash-completion finds the installed completion on demand in the prefix's data directory.
loaded=$(XDG_DATA_DIRS=$prefix/share XDG_DATA_HOME=$work/none bash -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion morvane-cli && complete -p morvane-cli' 2>&1)
[[ $loaded == "complete -F _morvane_cli morvane-cli" ]] ||
    fail "bash-completion does not load the installed completion: '$loaded'"

# Manual pages: rendered by man and by groff with all warnings, without a single one; each has
# its name, the version and the sections its include file adds.
for page in "$prefix"/share/man/man1/*.1.gz; do
    name=$(basename "$page" .1.gz)
    if ! MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings=w -E UTF-8 -l "$page" >"$work/$name.txt" \
        2>"$work/$name.man.log" || [[ -s $work/$name.man.log ]]; then
        fail "man -l $name.1:"
        cat "$work/$name.man.log" >&2
    fi
    if ! zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>"$work/$name.groff.log" ||
        [[ -s $work/$name.groff.log ]]; then
        fail "groff -ww $name.1:"
        cat "$work/$name.groff.log" >&2
    fi
    grep -q "^NAME" "$work/$name.txt" || fail "$name.1 has no NAME section"
    grep -q "^SEE ALSO" "$work/$name.txt" || fail "$name.1 has no SEE ALSO section"
    # The footer carries the name and version from --version.
    tail -n 1 "$work/$name.txt" | grep -q "^$name $version " ||
        fail "$name.1's footer is '$(tail -n 1 "$work/$name.txt")', not '$name $version ...'"
done
if [[ -f $work/morvane-cli.txt ]]; then
    for section in "JOB CODES" "EXIT STATUS" "EXAMPLES"; do
        grep -q "^$section" "$work/morvane-cli.txt" || fail "morvane-cli.1 has no $section"
    done
    # Every job code and every job's options made it into the page.
    for code in 000 003 101 202 302 402 503 601; do
        grep -Eq "^ +$code( |$)" "$work/morvane-cli.txt" || fail "morvane-cli.1 lacks job code $code"
    done
    grep -q "Options of replace" "$work/morvane-cli.txt" || fail "morvane-cli.1 lacks the job options"
fi

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "installed tree, programs, desktop entry, metainfo, icons and manual pages are fine"
