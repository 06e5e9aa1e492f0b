#!/usr/bin/env bash
# Installs the Debian packages Tandemry needs to build, run and test (Debian 12; run as root).
set -euo pipefail
packages=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev qt6-gtk-platformtheme qt6-translations-l10n
    libsqlite3-dev sqlite3
    libpq-dev postgresql-15 postgresql-client-15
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
    # The tests start a private PostgreSQL cluster of their own. Installing the server would also
    # create and start the system's "main" cluster (and fail to start it where no init system
    # runs): postgresql-common comes first, and its setting turns that off before the server
    # is installed.
    if [[ " ${missing[*]} " == *" postgresql-15 "* ]]; then
        apt-get install -y --no-install-recommends postgresql-common
        sed -i -E 's/^#?[[:space:]]*create_main_cluster[[:space:]]*=.*/create_main_cluster = false/' \
            /etc/postgresql-common/createcluster.conf
        grep -q '^create_main_cluster = false' /etc/postgresql-common/createcluster.conf ||
            echo 'create_main_cluster = false' >>/etc/postgresql-common/createcluster.conf
    fi
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
