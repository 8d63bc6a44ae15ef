#!/bin/sh
# Installs the Debian packages that a kind of build needs, when missing:
#   build    the program and its Debian package (build-essential, which
#            dpkg-buildpackage asks for; dpkg-dev works out the
#            package's dependencies, debhelper builds the source package,
#            lintian checks it; ALSA's library for the sound, CUPS' client
#            library for printing)
#   test     and the tests (GoogleTest, libvterm for the terminal harness;
#            a print server with its text filter, driverless test printers
#            (ippeveprinter) and the PDF tools that read
#            the printed sheets back; the locale sources from which the tests
#            build a one-byte locale; mkfs.ext2 for a small full file system)
#   bench    and the benchmarks' scripts (mawk, time, tmux)
# Usage: sh scripts/install-deps.sh [build|test|bench]   (test unless told)
set -e
BUILD_PACKAGES="build-essential g++ cmake make pkg-config libncurses-dev libasound2-dev libcups2-dev dpkg-dev debhelper lintian"
TEST_PACKAGES="libgtest-dev libvterm-dev cups cups-filters cups-ipp-utils poppler-utils locales e2fsprogs"
BENCH_PACKAGES="mawk time tmux"
case "${1:-test}" in
build) PACKAGES="$BUILD_PACKAGES" ;;
test) PACKAGES="$BUILD_PACKAGES $TEST_PACKAGES" ;;
bench) PACKAGES="$BUILD_PACKAGES $TEST_PACKAGES $BENCH_PACKAGES" ;;
*) echo "usage: install-deps.sh [build|test|bench]" >&2; exit 2 ;;
esac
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
