#!/usr/bin/env bash
# Builds Morvane (installing what is missing) and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target morvane
exec build/src/app/morvane "$@"
