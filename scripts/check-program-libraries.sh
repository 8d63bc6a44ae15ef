#!/bin/sh
# Fails when the program is linked against a library that it loads only when
# it needs it (libcups for printing, ALSA for the tones), directly or through
# another library: every start would map it and the libraries it brings
# (libcups: TLS, Kerberos, DNS-SD).
# Usage: sh scripts/check-program-libraries.sh PROGRAM LIBRARY...
program=${1:?usage: check-program-libraries.sh PROGRAM LIBRARY...}
shift
[ $# -gt 0 ] || { echo "usage: check-program-libraries.sh PROGRAM LIBRARY..." >&2; exit 2; }
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; }
soname() { readelf -d "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p'; }
[ -n "$(needed "$program")" ] || { echo "no libraries read from $program" >&2; exit 1; }
status=0
for late in "$@"; do
    [ -n "$(soname "$late")" ] || { echo "no library name read from $late" >&2; exit 1; }
    # The library and what it needs, less the C and maths libraries everyone needs.
    for library in $( (soname "$late"; needed "$late") | grep -Ev '^(libc|libm|ld-linux.*)\.so'); do
        if needed "$program" | grep -qxF "$library"; then
            echo "$program needs $library" >&2
            status=1
        elif ldd "$program" | grep -qF "$library "; then
            echo "$program brings in $library through another library" >&2
            status=1
        fi
    done
done
exit $status
