#!/usr/bin/env bash
# Builds every program and test with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ (installing what is missing) and runs every test.
# Any finding ends the program that made it, so its test fails. The build type, options and
# sanitizer settings are the preset "sanitize" in CMakePresets.json. Arguments go to ctest
# (e.g. -R tst_form to run one window test).
#
# No leak is suppressed: none has been seen outside the project's own code.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# MORVANE_WERROR=ON (as CI sets it) turns warnings into errors.
cmake --preset sanitize -DMORVANE_WERROR="${MORVANE_WERROR:-OFF}"
cmake --build --preset sanitize
ctest --preset sanitize "$@"
