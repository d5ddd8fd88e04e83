#!/usr/bin/env bash
# Gives apt a deb-src entry for each deb entry of this release, unless it has one, so that
# `apt-get source` works. The source packages come from where apt takes the release's binary
# packages, mirror, proxy and key included.
set -euo pipefail
cd "$(dirname "$0")/.."

if grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    exit 0
fi
sudo=""
if [[ $(id -u) -ne 0 ]]; then
    sudo="sudo"
fi
source_list=/etc/apt/sources.list.d/morvane-deb-src.sources
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if ! entries=$(scripts/apt-sources.sh deb-src "$codename"); then
    echo "apt has no deb entry for $codename to take a deb-src entry from;" \
        "add a deb-src entry for Debian's archive and run again" >&2
    exit 1
fi
echo "Adding the source packages of apt's $codename entries ($source_list)"
$sudo tee "$source_list" >/dev/null <<<"$entries"
$sudo apt-get update -qq
