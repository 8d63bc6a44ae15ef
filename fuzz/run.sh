#!/bin/sh
# Builds the fuzz targets with clang and runs each of them, all at once, for
# the given number of seconds (60 unless told). New inputs collect in
# $FUZZ_BUILD/corpus, failing ones in $FUZZ_BUILD/findings; the seed corpora
# under fuzz/corpus are only read. Exits 1 when any target found a fault.
set -e
cd "$(dirname "$0")/.."
seconds=${1:-60}
# Absolute paths: the targets change their working directory.
root=$(pwd)
build=$(realpath -m "${FUZZ_BUILD:-build-fuzz}")
targets="resolve_file_name parse_string_item key_decoder dos_names page_router"

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DFOLIATOR_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_all -j "$(nproc)"

# FUZZ_FORK=n runs the targets that work on files, which are slow, in n
# processes each.
fork=${FUZZ_FORK:-1}

# The targets make files and directories; keep them out of the shared /tmp.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/logs" "$build/findings"
for target in $targets; do
    mkdir -p "$build/corpus/$target" "$scratch/$target"
    processes=
    case $target in dos_names | page_router) [ "$fork" -gt 1 ] && processes=-fork=$fork ;; esac
    TMPDIR="$scratch/$target" "$build/fuzz/fuzz_$target" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 $processes \
        -artifact_prefix="$build/findings/$target-" \
        "$build/corpus/$target" "$root/fuzz/corpus/$target" >"$build/logs/$target.log" 2>&1 &
    eval "pid_$target=$!"
done

status=0
for target in $targets; do
    if eval "wait \$pid_$target"; then
        result=ok
    else
        result="FAILED (see $build/logs/$target.log)"
        status=1
    fi
    # Forked runs report their count only on their progress lines.
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$target.log")
    [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\):.*/\1/p' "$build/logs/$target.log" | tail -1)
    echo "$target: ${runs:-?} runs, $result"
done
exit $status
