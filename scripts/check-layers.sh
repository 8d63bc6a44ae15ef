#!/bin/sh
# Fails when a layer includes a header of a layer above it. The layers, from
# the ground up: platform, runtime, console, app.
cd "$(dirname "$0")/.."
status=0
check() {
    layer=$1
    above=$2
    found=$(git grep --untracked -n -E "#include \"($above)/" -- "$layer")
    if [ -n "$found" ]; then
        echo "$layer includes a layer above it:" >&2
        echo "$found" >&2
        status=1
    fi
}
check platform 'runtime|console|app'
check runtime 'console|app'
check console 'app'
exit $status
