#!/bin/sh
# Builds the Debian package from a configured build directory into a scratch
# directory (or takes one already built) and checks it: its name, its files,
# its dependencies, that the unpacked program runs, and that lintian reports
# no error. Usage: sh scripts/check-package.sh BUILD_DIR [DIR_WITH_PACKAGE]
set -e
build=$(cd "${1:?usage: check-package.sh BUILD_DIR [DIR_WITH_PACKAGE]}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package check: $*" >&2; exit 1; }

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
out=${2:-$work/out}
if [ -z "$2" ]; then
    (cd "$build" && cpack -G DEB -B "$out" > "$work/cpack.log" 2>&1) ||
        { cat "$work/cpack.log" >&2; fail "cpack failed"; }
fi
deb=$out/foliator_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $(basename "$deb") in $out"

# Exactly the files that the source package ships too, the program stripped.
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort > "$work/files"
diff -u "$(dirname "$0")/package-contents" "$work/files" || fail "unexpected contents"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = foliator ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version)"
[ "$(field Section)" = text ] || fail "section $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
depends=$(field Depends)
echo "$depends" | grep -q 'libasound2' || fail "no ALSA runtime in: $depends"
! echo "$depends" | grep -qi 'sdl' || fail "SDL in: $depends"
echo "$depends" | grep -q 'libcups2' || fail "no CUPS client library in: $depends"
echo "$depends" | grep -Eq 'libtinfo[0-9]|libncursesw[0-9]' || fail "no terminfo runtime in: $depends"
! echo "$depends" | grep -Eq -- '-dev|gtest|vterm' || fail "build packages in: $depends"

# The unpacked program runs from its own root, and its manual page reads.
dpkg-deb -x "$deb" "$work/root"
file "$work/root/usr/bin/foliator" | grep -q ', stripped' || fail "program not stripped"
[ "$("$work/root/usr/bin/foliator" --version | head -n 1)" = "foliator $version" ] || fail "--version"
gzip -dc "$work/root/usr/share/man/man1/foliator.1.gz" | grep -q '^\.TH FOLIATOR 1' ||
    fail "manual page"

command -v lintian > /dev/null || fail "lintian is missing (make deps installs it)"
lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" \
    2> "$work/lintian.err" | tee "$work/lintian.out" ||
    { cat "$work/lintian.err" >&2; fail "lintian reports tags"; }
# Built hardened: stack protector, checked functions (not in a Debug build,
# which does not optimise), read-only relocations.
unchecked='hardening-'
grep -q '^CMAKE_BUILD_TYPE:STRING=Debug$' "$build/CMakeCache.txt" &&
    unchecked='hardening-no-\(relro\|bindnow\|stackprotector\)'
! grep -q "$unchecked" "$work/lintian.out" || fail "not built hardened"
# make install puts in what the package ships, and make uninstall takes all
# of it back out again.
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > /dev/null
(cd "$prefix" && find . -type f | sed 's|^\./|./usr/|' | sort) > "$work/installed"
diff -u "$(dirname "$0")/package-contents" "$work/installed" || fail "make install puts in other files"
make -s -C "$(dirname "$0")/.." uninstall BUILD="$build" > /dev/null
[ -z "$(find "$prefix" -type f)" ] || fail "make uninstall left: $(find "$prefix" -type f)"
[ ! -e "$prefix/share/doc/foliator" ] || fail "make uninstall left the doc directory"
echo "package check: $(basename "$deb") passes"
