#!/usr/bin/env bash
# Sets everything up and runs every test: the suite, the suite built with the sanitizers, the fuzz
# targets, and lintian on the Debian package. Exits non-zero when a test fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
bash "$top/scripts/build.sh"
(cd "$top/build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")
# Then the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets
# and the package from a release build, each in a build folder of its own.
bash "$top/scripts/sanitize.sh"
bash "$top/scripts/fuzz.sh"
bash "$top/scripts/check-package.sh"
