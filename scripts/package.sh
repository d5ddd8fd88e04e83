#!/usr/bin/env bash
# Builds the Debian package of Morvane and checks it with lintian.
#   scripts/package.sh [BUILD_DIR]                 package into BUILD_DIR (default build-package)
#   scripts/package.sh --chroot-test DEB [DIR]     install DEB with apt into a fresh Debian 12
#                                                  chroot (debootstrap) and try it there; the
#                                                  chroot is removed at the end, unless DIR
#                                                  names it (then it is kept and reused)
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

# The chroot test's state, for the cleanup at exit: the chroot, the directory this run made for
# it (removed at exit; a DIR given is kept for the next run), and the log of its set-up.
chroot_dir=""
chroot_made=""
chroot_log=""
chroot_deb=""

# Runs at every exit of the chroot test, passed or failed or interrupted: unmounts what is mounted
# below the chroot (ours, or debootstrap's own when it stopped halfway), deepest first, then
# removes the chroot this run made. rm stays on the chroot's file system, so it never reaches
# through a mount that would not go.
chroot_cleanup() {
    local status=$? target
    if [[ -n $chroot_dir ]]; then
        while read -r target; do
            $sudo umount "$target" 2>/dev/null || $sudo umount --lazy "$target" || true
        done < <(findmnt --raw --noheadings --output TARGET |
            awk -v root="$chroot_dir/" 'index($0, root) == 1' | sort -r)
        if [[ -n $chroot_made ]]; then
            $sudo rm -rf --one-file-system "$chroot_made"
        elif [[ -n $chroot_deb ]]; then
            $sudo rm -f "$chroot_dir/tmp/$chroot_deb" "$chroot_dir/tmp/four.bin" \
                "$chroot_dir/tmp/four.bin.100"
        fi
    fi
    if [[ -n $chroot_log ]]; then
        rm -f "$chroot_log"
    fi
    exit "$status"
}

# Prints the set-up's log and fails, when debootstrap or apt did.
chroot_failed() {
    echo "$1 failed; the last lines of the set-up's output:" >&2
    tail -n 60 "$chroot_log" >&2
    exit 1
}

chroot_test() {
    local deb dir
    deb=$(realpath "$1")
    trap chroot_cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    chroot_log=$(mktemp)
    if [[ -n ${2:-} ]]; then
        dir=$2
    else
        dir=$(mktemp -d /var/tmp/morvane-chroot.XXXXXX)
        chroot_made=$dir
        chroot_dir=$dir
        # A system's root is world-readable: apt's download user (_apt) and man-db's (man) run
        # in there too.
        chmod 755 "$dir"
    fi
    $sudo mkdir -p "$dir"
    dir=$(realpath "$dir")
    chroot_dir=$dir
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
        echo "--- debootstrap bookworm (minbase)"
        $sudo debootstrap --variant=minbase bookworm "$dir" "$mirror" >>"$chroot_log" 2>&1 ||
            chroot_failed debootstrap
    fi
    local name
    name=$(basename "$deb")
    chroot_deb=$name
    $sudo cp "$deb" "$dir/tmp/"
    # systemd's packages, which Qt's pull in, want /proc while they are configured.
    $sudo mount -t proc proc "$dir/proc"
    # The package's dependencies come from Debian's archive, as on a user's system. Installing
    # into a chroot prints notices that are harmless there (no runlevel, no apt-utils for
    # debconf, services that are not started): its output is shown only when it fails. Without
    # a terminal for dpkg apt needs no /dev/pts.
    echo "--- apt-get install $name"
    $sudo chroot "$dir" sh -ec "
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o Dpkg::Use-Pty=0 \
            --reinstall /tmp/$name man-db
    " >>"$chroot_log" 2>&1 || chroot_failed "apt-get install"
    $sudo chroot "$dir" sh -ec "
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
    if [[ -n $chroot_made ]]; then
        echo "chroot test passed (its chroot is removed)"
    else
        echo "chroot test passed (chroot kept: $dir)"
    fi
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
