#!/bin/sh
# Installs the Debian packages that building, testing and packaging need, when
# missing (dpkg-dev works out the package's dependencies, lintian checks it).
set -e
PACKAGES="g++ cmake make pkg-config libncurses-dev libsdl2-dev libvterm-dev libgtest-dev mawk time dpkg-dev lintian"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
