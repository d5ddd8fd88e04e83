#!/usr/bin/env bash
# Installs the Debian 12 packages Morvane needs to build, run and test, when any is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl-dev libcli11-dev nlohmann-json3-dev zlib1g-dev libdeflate-dev nettle-dev
    liblzma-dev # VCDIFF sections that xdelta3 compressed with LZMA
    libacl1-dev
    libexpat1-dev libminizip-dev # identify: XML DATs, and DATs in zips
    libgtest-dev libgmock-dev libbenchmark-dev
    # srec_cat and objcopy: the checksum and record-file tests compare with them.
    binutils srecord
    xdelta3 # the VCDIFF tests compare with it, both ways
    fonts-dejavu-core fonts-liberation fonts-wine
    libqt6svg6 librsvg2-bin help2man man-db groff-base bash-completion
    desktop-file-utils appstream
    xvfb openbox xdotool xclip x11-utils # the window driven on a virtual display
    imagemagick # import: the screen as the display test saw it, kept when the test fails
)
if [[ "${1:-}" == "--bench" ]]; then
    # diffutils: cmp, the peer of compare; strace: the system calls of the many-files part;
    # bc: the scripts' sums of seconds; python3: the lines benchmark's permutation and tables
    packages+=(time coreutils diffutils strace bc python3)
fi

exec "$(dirname "$0")/need-packages.sh" "${packages[@]}"
