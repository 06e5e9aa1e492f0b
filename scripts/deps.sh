#!/usr/bin/env bash
# Installs the Debian packages Tandemry needs to build, run and test (Debian 12; run as root).
set -euo pipefail
packages=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev qt6-gtk-platformtheme qt6-translations-l10n
    qt6-l10n-tools qt6-tools-dev
    locales libc-l10n
    libsqlite3-dev sqlite3
    libpq-dev postgresql-15 postgresql-client-15 pgbouncer openssl
    googletest libgtest-dev
    fonts-arphic-uming
    xvfb xauth xdotool
    desktop-file-utils x11-xserver-utils
    clang libclang-rt-14-dev
    dpkg-dev file lintian appstream
    sshfs openssh-sftp-server
    qt6-charts-dev libqt6opengl6-dev libxlsxwriter-dev python3-openpyxl poppler-utils
    libzip-dev libfreexl-dev libuchardet-dev python3-xlwt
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
    # The tests start a private PgBouncer too. The package would start the system's pgbouncer
    # service (on port 6432, or failing where no init system runs): while installing, a
    # policy-rc.d of our own (unless one is there already) tells the package scripts to start no
    # service, and the service is kept from starting at boot.
    own_policy=false
    if [[ " ${missing[*]} " == *" pgbouncer "* && ! -e /usr/sbin/policy-rc.d ]]; then
        printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
        chmod 755 /usr/sbin/policy-rc.d
        own_policy=true
    fi
    status=0
    apt-get install -y --no-install-recommends "${missing[@]}" || status=$?
    if $own_policy; then
        rm -f /usr/sbin/policy-rc.d
    fi
    ((status == 0)) || exit "$status"
    if [[ " ${missing[*]} " == *" pgbouncer "* ]]; then
        if command -v systemctl >/dev/null && [[ -d /run/systemd/system ]]; then
            systemctl disable --now pgbouncer.service || true
        elif command -v update-rc.d >/dev/null; then
            update-rc.d pgbouncer disable || true
        fi
    fi
fi

# The tests run the programs in Simplified Chinese too, and the C library (strerror, libpq's own
# messages) speaks it only in a locale that exists: make zh_CN.UTF-8 when it is missing.
# (localedef may end non-zero over mere warnings: what counts is the locale made.)
has_zh_cn() { locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; }
if ! has_zh_cn; then
    localedef -i zh_CN -f UTF-8 zh_CN.UTF-8 || true
    has_zh_cn || { echo "deps: could not make the locale zh_CN.UTF-8" >&2; exit 1; }
fi
