#!/usr/bin/env bash
# Builds the Debian package build-release/tandemry_<version>_<arch>.deb from a release build in
# that folder, its programs stripped (run as root on Debian 12). Arguments go to the configure step
# (cmake -D...).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-release"
bash "$top/scripts/deps.sh"
# The tests are not packaged.
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@"
cmake --build "$build" -j"$(nproc)"
cd "$build"
rm -f ./*.deb
cpack -G DEB
