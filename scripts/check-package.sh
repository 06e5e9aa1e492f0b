#!/usr/bin/env bash
# Builds the Debian packages (scripts/package.sh, into build-release/) and checks the package with
# lintian: any error or warning fails. Arguments go to package.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/package.sh" "$@"
shopt -s nullglob
packages=("$top"/build-release/tandemry_*.deb)
((${#packages[@]} == 1)) || { echo "check-package: expected one package, found ${#packages[@]}" >&2; exit 1; }
lintian --fail-on error,warning "${packages[@]}"
echo "check-package: lintian found no error and no warning in ${packages[*]##*/}"
