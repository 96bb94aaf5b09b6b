#!/bin/sh
# Installs the Debian packages that the build, the tests and the demo need (postgresql: the
# tests of the office database start a server of their own; its service is not needed).
# Does nothing when they are all present. Runs as root (or through sudo when available).
set -eu

PACKAGES="build-essential cmake pkg-config qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev \
libqcustomplot-dev libqt5opengl5-dev libqt5printsupport5 xvfb xauth fonts-dejavu-core x11-utils \
libgl1-mesa-dri clang libclang-rt-14-dev mosquitto libmosquitto-dev openssl tzdata \
desktop-file-utils lintian libpq-dev postgresql"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1 && SUDO="sudo"

echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
