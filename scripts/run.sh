#!/usr/bin/env bash
# Sets everything up and opens Tandemry on Book_library.mdb in the current directory, creating an
# empty database there first when there is none (the program itself never creates one).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
# Only the two programs this needs, with their translation: the tests are built by scripts/test.sh.
bash "$top/scripts/build.sh" --target tandemry tandemry-newdb
if [ ! -e Book_library.mdb ]; then
    "$top/build/tools/tandemry-newdb" .
fi
exec "$top/build/app/tandemry"
