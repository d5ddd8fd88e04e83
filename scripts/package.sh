#!/usr/bin/env bash
# Builds the Debian package of Morvane and checks it with lintian.
#   scripts/package.sh [BUILD_DIR]                 package into BUILD_DIR (default build-package)
#   scripts/package.sh --chroot-test DEB [DIR]     install DEB with apt into a fresh Debian 12
#                                                  chroot (debootstrap, in DIR) and try it there
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
if [[ $(id -u) -ne 0 ]]; then
    sudo="sudo"
fi
scripts=$PWD/scripts
need() {
    "$scripts/need-packages.sh" "$@"
}

chroot_test() {
    local deb dir
    deb=$(realpath "$1")
    dir=${2:-$(mktemp -d /var/tmp/morvane-chroot.XXXXXX)}
    need debootstrap
    if [[ ! -x $dir/usr/bin/apt-get ]]; then
        # The mirror this machine's apt uses for bookworm, else for its own release (a Debian
        # mirror serves every release).
        local mirror codename
        codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
        if ! mirror=$("$scripts"/apt-sources.sh mirror bookworm) &&
            ! mirror=$("$scripts"/apt-sources.sh mirror "$codename"); then
            echo "apt has no deb entry for bookworm or $codename to take Debian's mirror from" >&2
            exit 1
        fi
        $sudo debootstrap --variant=minbase bookworm "$dir" "$mirror"
    fi
    $sudo cp "$deb" "$dir/tmp/"
    local name
    name=$(basename "$deb")
    # The package's dependencies come from Debian's archive, as on a user's system.
    $sudo chroot "$dir" sh -ec "
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall /tmp/$name man-db >/dev/null
        echo '--- on the PATH'
        for program in morvane morvane-cli; do command -v \$program; done
        echo '--- morvane-cli --version'
        morvane-cli --version
        echo '--- morvane --version'
        QT_QPA_PLATFORM=offscreen morvane --version
        echo '--- man -w morvane-cli morvane'
        man -w morvane-cli morvane
        echo '--- man morvane-cli | head'
        MANWIDTH=80 man morvane-cli 2>&1 | head -n 8
        echo '--- menu entry, icon, SVG icon engine'
        ls /usr/share/applications/org.morvane.Morvane.desktop \
            /usr/share/icons/hicolor/scalable/apps/org.morvane.Morvane.svg \
            /usr/lib/*/qt6/plugins/iconengines/libqsvgicon.so
        echo '--- a job'
        printf '\\001\\002\\003\\004' >/tmp/four.bin
        morvane-cli swap /tmp/four.bin && od -An -tx1 /tmp/four.bin.100
        echo '--- dpkg -s morvane'
        dpkg -s morvane | grep -E '^(Package|Version|Section|Maintainer|Depends|Installed-Size):'
    "
    echo "chroot: $dir"
}

if [[ ${1:-} == --chroot-test ]]; then
    chroot_test "${2:?a .deb file}" "${3:-}"
    exit
fi

build=${1:-build-package}
scripts/install-deps.sh
need lintian dpkg-dev file
# Debian's build flags (hardening included) for a package build.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_BENCH=OFF
cmake --build "$build"
(cd "$build" && cpack -G DEB)
deb=$(ls -t "$build"/morvane_*.deb | head -n 1)
echo "--- lintian $deb"
lintian --info --display-info "$deb" || true
echo "Package: $deb"
