#!/usr/bin/env bash
# Installs those of the named Debian packages that are missing (apt-get, as root or through sudo).
# The one install step of every set-up script.
set -euo pipefail

missing=()
for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=""
    if [[ $(id -u) -ne 0 ]]; then
        sudo="sudo"
    fi
    # Another set-up may be installing at the same time: wait for apt's locks instead of failing
    # (the lock timeout covers dpkg's lock; the lists' lock of an update is retried).
    wait_lock=(-o DPkg::Lock::Timeout=900)
    for try in 1 2 3 4 5 6 7 8 9 10; do
        $sudo apt-get "${wait_lock[@]}" update -qq && break
        ((try < 10)) || exit 1
        sleep 30
    done
    DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait_lock[@]}" install -y -qq \
        --no-install-recommends "${missing[@]}" >/dev/null
fi
