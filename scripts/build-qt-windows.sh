#!/usr/bin/env bash
# Builds a static Qt for 64-bit Windows (mingw-w64) from Debian's source of qtbase, once, into a
# cache directory outside the work tree, and prints its prefix as the last line of its output.
# The window's Windows build (scripts/build-windows.sh) links against it.
#
#   scripts/build-qt-windows.sh                build when missing, then print the prefix
#   scripts/build-qt-windows.sh --cached       print the prefix when it is cached or a prebuilt
#                                              archive fits, else exit 1 (never builds)
#   scripts/build-qt-windows.sh --archive DIR  build when missing, then pack it into DIR as
#                                              qt-VERSION-win64-static-KEY.tar.xz with its .sha256
#   scripts/build-qt-windows.sh --key          print KEY
#
# The cache is ${XDG_CACHE_HOME:-~/.cache}/morvane/qt-VERSION-win64-static-KEY, KEY being a digest
# of the configuration and the patches, so a change to either builds afresh. The installed Qt is
# relocatable: the directory may be moved or copied to another machine's cache.
#
# A prebuilt Qt saves the hour the build takes: when the cache lacks it, the archive
# $MORVANE_QT_WINDOWS_ARCHIVE, else qt-VERSION-win64-static-KEY.tar.xz in shared/qt-windows/ beside
# the repository (beside the main work tree, for a git worktree), is unpacked into the cache
# once its digest matches its .sha256 file. Any mismatch is said in one line, and the Qt is built.
#
# ccache is used where present. Installs the Debian packages it needs, and a deb-src entry for
# each deb entry of the release in apt's own sources when apt has none.
set -euo pipefail
# Paths given relative to where the script was started from.
absolute() {
    if [[ $1 == /* ]]; then echo "$1"; else echo "$PWD/$1"; fi
}
if [[ -n ${MORVANE_QT_WINDOWS_ARCHIVE:-} ]]; then
    MORVANE_QT_WINDOWS_ARCHIVE=$(absolute "$MORVANE_QT_WINDOWS_ARCHIVE")
fi
if [[ ${1:-} == --archive && -n ${2:-} ]]; then
    out=$(absolute "$2")
fi
cd "$(dirname "$0")/.."
root=$PWD

qt_version=6.4.2
here=$root/scripts/qt-windows
toolchain=$root/cmake/mingw-w64-x86_64.cmake
cache=${XDG_CACHE_HOME:-$HOME/.cache}/morvane

# --- The configuration: only what the window uses --------------------------------------------
features_off=(
    # Modules the window does not link.
    network sql dbus printsupport testlib xml concurrent
    # Graphics back ends: the window paints with the raster engine only.
    opengl vulkan direct2d
    # Debian's source has no wintab, which tablet events need.
    tabletevent
    # Image formats besides PNG.
    gif ico jpeg
)
config_args=(
    -release -static -static-runtime -xplatform win32-g++
    -qt-host-path /usr -nomake examples -nomake tests
    -qt-zlib -qt-pcre -qt-libpng -qt-harfbuzz -no-freetype -no-icu -no-zstd -no-pkg-config
)
for feature in "${features_off[@]}"; do
    config_args+=("-no-feature-$feature")
done
key=$( (printf '%s\n' "${config_args[@]}" && cat "$here"/*.patch) | sha256sum | cut -c1-12)

name=qt-$qt_version-win64-static-$key
prefix=$cache/$name

mode=build
case ${1:-} in
--cached) mode=cached ;;
--key)
    echo "$key"
    exit 0
    ;;
--archive)
    mode=archive
    : "${out:?--archive needs a directory}"
    ;;
"") ;;
*)
    echo "usage: $0 [--cached | --archive DIR | --key]" >&2
    exit 2
    ;;
esac

# Packs the installed Qt into $out, with its digest beside it in sha256sum's format.
pack() {
    mkdir -p "$out"
    local archive=$out/$name.tar.xz
    echo "Packing $prefix into $archive" >&2
    tar -C "$cache" --sort=name --owner=0 --group=0 --numeric-owner -cf - "$name" |
        xz -9 -T2 >"$archive.part"
    mv "$archive.part" "$archive"
    (cd "$out" && sha256sum "$name.tar.xz" >"$name.tar.xz.sha256")
    echo "$archive"
}

# The prebuilt archive to try: named, else the one of this KEY in shared/qt-windows/.
prebuilt_archive() {
    if [[ -n ${MORVANE_QT_WINDOWS_ARCHIVE:-} ]]; then
        echo "$MORVANE_QT_WINDOWS_ARCHIVE"
        return
    fi
    local dirs=("$root/../shared/qt-windows") common
    if common=$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null); then
        dirs+=("$(dirname "$common")/../shared/qt-windows")
    fi
    local dir
    for dir in "${dirs[@]}"; do
        if [[ -d $dir ]]; then
            echo "$(realpath "$dir")/$name.tar.xz"
            return
        fi
    done
    echo "${dirs[0]}/$name.tar.xz"
}

# Unpacks the prebuilt archive into the cache when it fits; else says in one line why not and
# fails.
take_prebuilt() {
    local archive refuse
    archive=$(prebuilt_archive)
    if [[ $mode == cached ]]; then
        refuse="not used; no Qt for Windows then"
    else
        refuse="building Qt instead (about an hour)"
    fi
    if [[ ! -f $archive ]]; then
        local others=() other
        if [[ -z ${MORVANE_QT_WINDOWS_ARCHIVE:-} ]]; then
            for other in "$(dirname "$archive")"/qt-"$qt_version"-win64-static-*.tar.xz; do
                other=${other##*-static-}
                [[ $other == *'*'* ]] || others+=("${other%.tar.xz}")
            done
        fi
        if ((${#others[@]})); then
            echo "prebuilt Qt: $(dirname "$archive") holds key ${others[*]}, not this configuration's $key; $refuse" >&2
        else
            echo "prebuilt Qt: no $archive; $refuse" >&2
        fi
        return 1
    fi
    local base
    base=$(basename "$archive")
    if [[ $base =~ ^qt-.*-win64-static-([0-9a-f]+)\.tar\.xz$ && ${BASH_REMATCH[1]} != "$key" ]]; then
        echo "prebuilt Qt: $archive is for key ${BASH_REMATCH[1]}, not this configuration's $key; $refuse" >&2
        return 1
    fi
    if [[ ! -f $archive.sha256 ]]; then
        echo "prebuilt Qt: no digest file $archive.sha256; $refuse" >&2
        return 1
    fi
    local expected actual
    expected=$(cut -d' ' -f1 "$archive.sha256")
    actual=$(sha256sum "$archive" | cut -d' ' -f1)
    if [[ $actual != "$expected" ]]; then
        echo "prebuilt Qt: $archive does not match its digest in $archive.sha256 (damaged?); $refuse" >&2
        return 1
    fi
    # Unpacked beside the cache's entries and moved into place whole, so that an interrupted
    # unpack never looks complete. Only this KEY's directory is taken from the archive.
    mkdir -p "$cache"
    local unpack
    unpack=$(mktemp -d "$cache/qt-unpack-$key.XXXXXX") || return 1
    if ! tar -C "$unpack" -xJf "$archive" --no-same-owner "$name" 2>/dev/null ||
        [[ ! -f $unpack/$name/.complete ]]; then
        rm -rf "$unpack"
        echo "prebuilt Qt: $archive holds no complete $name; $refuse" >&2
        return 1
    fi
    # A partial build's leftovers make way; a run that unpacked at the same time may have won.
    [[ -f $prefix/.complete ]] || rm -rf "$prefix"
    mv -T "$unpack/$name" "$prefix" 2>/dev/null || true
    rm -rf "$unpack"
    [[ -f $prefix/.complete ]] || return 1
    echo "prebuilt Qt: unpacked $archive into $prefix" >&2
}

if [[ -f $prefix/.complete ]] || take_prebuilt; then
    if [[ $mode == archive ]]; then
        pack
        exit 0
    fi
    echo "$prefix"
    exit 0
fi
if [[ $mode == cached ]]; then
    exit 1
fi

# --- Packages: the mingw compilers, the host Qt tools of the same version, the source --------
packages=(
    g++-mingw-w64-x86-64-posix cmake ninja-build perl xz-utils dpkg-dev ccache
    qt6-base-dev qt6-base-dev-tools
)
scripts/need-packages.sh "${packages[@]}"
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
if [[ $host_version != "$qt_version"* ]]; then
    echo "the host Qt is $host_version; this build needs Qt $qt_version's host tools" >&2
    exit 1
fi

scripts/need-deb-src.sh

started=$SECONDS
work=$cache/qt-build-$key
rm -rf "$work"
mkdir -p "$work/download"
(cd "$work/download" && apt-get source --download-only "qt6-base=$host_version" >/dev/null 2>&1) ||
    (cd "$work/download" && apt-get source --download-only qt6-base >/dev/null)
# dpkg-source applies Debian's own patches of the package.
dpkg-source -x "$work"/download/qt6-base_*.dsc "$work/src" >/dev/null
for patch in "$here"/*.patch; do
    patch -d "$work/src" -p1 --quiet <"$patch"
done

# --- Configure and build ----------------------------------------------------------------------
config_args+=(-prefix "$prefix")
if command -v ccache >/dev/null; then
    config_args+=(-ccache)
    # Precompiled headers and ccache go together only with these; paths below the cache count
    # relative, so a build under another KEY finds the objects of the last one.
    export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    export CCACHE_BASEDIR=$cache
fi

mkdir -p "$work/build"
cd "$work/build"
"$work/src/configure" "${config_args[@]}" -- -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DMORVANE_CROSS_EMULATOR=OFF \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >configure.log 2>&1 ||
    {
        tail -40 configure.log >&2
        exit 1
    }
configured=$SECONDS
cmake --build . --parallel "$(nproc)"
cmake --install . >/dev/null
echo "qt $qt_version $(date -u +%FT%TZ) configure $((configured - started)) s," \
    "build $((SECONDS - configured)) s" >"$prefix/.complete"
cd "$root"
rm -rf "$work"
echo "Qt $qt_version for Windows built in $((SECONDS - started)) s"
if [[ $mode == archive ]]; then
    pack
    exit 0
fi
echo "$prefix"
