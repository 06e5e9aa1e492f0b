#!/usr/bin/env bash
# Configures and builds Tandemry into build/ of the checkout: everything, or with --target only the
# targets named after it (and what they need). Usage: scripts/build.sh [-DOPTION=VALUE...]
# [--target TARGET...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
options=()
targets=()
while (($#)); do
    if [[ $1 == --target ]]; then
        shift
        targets=("$@")
        break
    fi
    options+=("$1")
    shift
done
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
cmake --build "$top/build" -j"$(nproc)" ${targets[@]+--target "${targets[@]}"}
