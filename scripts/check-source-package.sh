#!/bin/sh
# Builds the Debian source package as a Debian builder does
# (dpkg-buildpackage -us -uc -b), and as `make deb` does, twice, from copies
# of the sources at two different paths, and checks the result: the two
# builds of each kind are the same byte for byte, both kinds ship the same
# files, lintian (pedantic) finds nothing, the compiler got the flags that
# dpkg-buildflags gives and no others of the build's own, a debug symbols
# package comes with the program, and the unpacked program runs. With a CMake build directory that holds the
# end-to-end tests, a part of them runs against the unpacked program.
# Usage: sh scripts/check-source-package.sh [BUILD_DIR]
set -e
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
tests_build=${1:+$(cd "$1" && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "source package check: $*" >&2; exit 1; }

for tool in dpkg-buildpackage dh lintian; do
    command -v "$tool" > /dev/null || fail "$tool is missing (make deps installs it)"
done

# The tracked sources (and new ones not yet committed), nothing built.
copy() {
    mkdir -p "$1"
    if git -C "$src" rev-parse --git-dir > /dev/null 2>&1; then
        (cd "$src" && git ls-files -co --exclude-standard -z | xargs -0 tar -cf -) | tar -xf - -C "$1"
    else
        (cd "$src" && tar -cf - --exclude='./build*' --exclude='./obj-*' .) | tar -xf - -C "$1"
    fi
}
one=$work/one/foliator
two=$work/second/deeper/place/foliator
copy "$one"
copy "$two"

jobs=$(nproc)
build() {
    (cd "$1" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b > ../build.log 2>&1) ||
        { tail -n 40 "$1/../build.log" >&2; fail "dpkg-buildpackage failed in $1"; }
    (cd "$1" && make deb JOBS="$jobs" > ../deb.log 2>&1) ||
        { tail -n 40 "$1/../deb.log" >&2; fail "make deb failed in $1"; }
}
build "$one" &
first=$!
build "$two" || { wait "$first" || true; exit 1; }
wait "$first"

arch=$(dpkg --print-architecture)
version=$(cd "$one" && dpkg-parsechangelog -SVersion)
out=$work/one
deb=$out/foliator_${version}_${arch}.deb
dbgsym=$out/foliator-dbgsym_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $(basename "$deb")"
[ -f "$dbgsym" ] || fail "no debug symbols package"

# Two paths, one package, by either way.
for package in "$deb" "$dbgsym"; do
    cmp "$package" "$work/second/deeper/place/$(basename "$package")" ||
        fail "$(basename "$package") differs between two source paths"
done
quick=build-deb/foliator_${version}_${arch}.deb
cmp "$one/$quick" "$two/$quick" || fail "make deb's package differs between two source paths"

# The compiler and the linker got what dpkg-buildflags gives, and the build
# added no optimisation or hardening of its own.
log=$out/build.log
flags() { (cd "$one" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
grep -F -e "$(flags CXXFLAGS)" "$log" | grep -q 'tone_wave\.cc' || fail "CXXFLAGS not as dpkg-buildflags gives"
grep -F -e "$(flags LDFLAGS)" "$log" | grep -q -- '-o foliator ' || fail "LDFLAGS not as dpkg-buildflags gives"
! grep -E -e '-U_FORTIFY_SOURCE|-O3|-O0 ' "$log" > /dev/null || fail "the build added flags of its own"

lintian --pedantic --display-info --fail-on error,warning,info,pedantic \
    "$out/foliator_${version}_${arch}.changes" > "$work/lintian.out" 2> "$work/lintian.err" ||
    { cat "$work/lintian.out" "$work/lintian.err" >&2; fail "lintian reports tags"; }
[ ! -s "$work/lintian.out" ] || { cat "$work/lintian.out" >&2; fail "lintian reports tags"; }

# The files that `make deb` ships too; the debug symbols of this program.
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort > "$work/files"
diff -u "$here/package-contents" "$work/files" || fail "unexpected contents"
dpkg-deb --fsys-tarfile "$one/$quick" | tar -t | grep -v '/$' | sort > "$work/quick-files"
diff -u "$work/files" "$work/quick-files" || fail "make deb ships other files"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | grep -q 'libasound2' || fail "no ALSA runtime in: $depends"
! echo "$depends" | grep -Eqi -- 'sdl|-dev' || fail "unexpected dependencies: $depends"
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -x "$dbgsym" "$work/debug"
build_id=$(readelf -n "$work/root/usr/bin/foliator" | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p')
[ -n "$build_id" ] || fail "the program has no build-id"
debug_file=$(echo "$build_id" | sed 's|^\(..\)\(.*\)|\1/\2|')
[ -f "$work/debug/usr/lib/debug/.build-id/$debug_file.debug" ] ||
    fail "no debug symbols for build-id $build_id"

# The unpacked program runs and splits.
program=$work/root/usr/bin/foliator
"$program" --version | head -n 1 | grep -qx "foliator $version" || fail "--version"
printf 'one\ftwo\fthree' > "$work/in.txt"
"$program" "$work/in.txt" "$work/odd.txt" "$work/even.txt" || fail "the split failed"
[ "$(cat "$work/odd.txt")" = "$(printf 'one\fthree')" ] || fail "odd pages"
[ "$(cat "$work/even.txt")" = "$(printf 'two\f')" ] || fail "even pages"

# The end-to-end tests take the program they run from FOLIATOR_BINARY, as
# the package's autopkgtest has them do with the installed one.
if [ -n "$tests_build" ] && [ -x "$tests_build/tests/foliator_e2e_tests" ]; then
    FOLIATOR_BINARY=$program "$tests_build/tests/foliator_e2e_tests" --gtest_brief=1 \
        --gtest_filter='Dialogue.*:SplitCommand.*' > "$work/e2e.log" 2>&1 ||
        { cat "$work/e2e.log" >&2; fail "end-to-end tests against the unpacked program"; }
fi
echo "source package check: $(basename "$deb") and its debug symbols pass, the same from two paths"
