#!/usr/bin/env bash
# Installs the Debian packages Tandemry needs to build, run and test (Debian 12; run as root).
set -euo pipefail
packages=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev qt6-gtk-platformtheme qt6-translations-l10n
    libsqlite3-dev sqlite3
    googletest libgtest-dev
    fonts-arphic-uming
    xvfb xauth xdotool
    desktop-file-utils x11-xserver-utils
    clang libclang-rt-14-dev
    dpkg-dev file lintian
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
