#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# MORVANE_WERROR=ON (as CI sets it) turns warnings into errors.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_WERROR="${MORVANE_WERROR:-OFF}"
cmake --build build
cd build
ctest --output-on-failure -j2
