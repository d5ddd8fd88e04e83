#!/usr/bin/env bash
# Builds a static Qt for 64-bit Windows (mingw-w64) from Debian's source of qtbase, once, into a
# cache directory outside the work tree, and prints its prefix as the last line of its output.
# The window's Windows build (scripts/build-windows.sh) links against it.
#
#   scripts/build-qt-windows.sh            build when missing, then print the prefix
#   scripts/build-qt-windows.sh --cached   print the prefix when it is built, else exit 1
#
# The cache is ${XDG_CACHE_HOME:-~/.cache}/morvane/qt-VERSION-win64-static-KEY, KEY being a digest
# of the configuration and the patches, so a change to either builds afresh. The installed Qt is
# relocatable: the directory may be moved or copied to another machine's cache.
# ccache is used where present. Installs the Debian packages it needs (and a deb-src entry).
set -euo pipefail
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
prefix=$cache/qt-$qt_version-win64-static-$key

if [[ -f $prefix/.complete ]]; then
    echo "$prefix"
    exit 0
fi
if [[ ${1:-} == --cached ]]; then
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

sudo=""
if [[ $(id -u) -ne 0 ]]; then
    sudo="sudo"
fi
source_list=/etc/apt/sources.list.d/morvane-deb-src.sources
if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "Adding Debian's source packages to apt ($source_list)"
    $sudo tee "$source_list" >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    $sudo apt-get update -qq
fi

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
echo "$prefix"
