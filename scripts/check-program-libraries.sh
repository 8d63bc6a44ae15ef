#!/bin/sh
# Fails when the program is linked against libcups again, directly or through
# another library: the print mode loads it when it prints, and every other
# start would map it and the libraries it brings (TLS, Kerberos, DNS-SD).
# Usage: sh scripts/check-program-libraries.sh PROGRAM LIBCUPS
program=${1:?usage: check-program-libraries.sh PROGRAM LIBCUPS}
cups=${2:?usage: check-program-libraries.sh PROGRAM LIBCUPS}
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; }
[ -n "$(needed "$program")" ] || { echo "no libraries read from $program" >&2; exit 1; }
# libcups and what it needs, less the C and maths libraries everyone needs.
unwanted=$( (echo libcups.so.2; needed "$cups") | grep -Ev '^(libc|libm|ld-linux.*)\.so')
[ -n "$(needed "$cups")" ] || { echo "no libraries read from $cups" >&2; exit 1; }
status=0
for library in $unwanted; do
    if needed "$program" | grep -qxF "$library"; then
        echo "$program needs $library" >&2
        status=1
    elif ldd "$program" | grep -qF "$library "; then
        echo "$program brings in $library through another library" >&2
        status=1
    fi
done
exit $status
