#!/usr/bin/env bash
# Builds the Debian package build/tandemry_<version>_<arch>.deb (run as root on Debian 12).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
dpkg-query -W -f='${Status}' dpkg-dev 2>/dev/null | grep -q 'install ok installed' ||
    { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends dpkg-dev file; }
bash "$top/scripts/build.sh"
cd "$top/build"
cpack -G DEB
