#!/usr/bin/env bash
# Builds Morvane (installing what is missing) and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."

# The window needs a display (X11 or Wayland); without one Qt aborts only after the build.
# A platform chosen through QT_QPA_PLATFORM other than X11 or Wayland (offscreen, vnc) needs
# none.
case ${QT_QPA_PLATFORM:-} in
    '' | xcb* | wayland*)
        if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
            echo "scripts/run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set);" \
                "start the window from a desktop session or under a virtual one" \
                "(xvfb-run scripts/run.sh); the tests need no display (scripts/test.sh)" >&2
            exit 1
        fi
        ;;
esac

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target morvane
exec build/src/app/morvane "$@"
