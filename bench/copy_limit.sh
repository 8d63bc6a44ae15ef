#!/bin/bash
# The command-line split against copying (`cat IN > OUT`) and against the
# plain splitter (bench/plain_split.cc), on four page shapes with the outputs
# on the work directory's file system, and on two with both outputs on
# /dev/null; each on all processors and pinned to two (taskset -c 0,1).
# The three commands take turns, run after run, and every ratio is taken
# within one turn, so that a drift of the machine's speed touches all alike;
# the figures are medians of the turns with their spread (lowest-highest).
# Wall is elapsed time, CPU is user + system of the process.
# Usage: bash bench/copy_limit.sh BUILD_DIR
#   BENCH_RUNS (11), BENCH_LARGE (bytes of the pages of ~3 KB and of 100 bytes,
#   268435456), BENCH_SMALL (bytes of the pages of 10 bytes and of form feeds
#   alone, 67108864), BENCH_DIR (where the files go, a new directory in /tmp)
set -e
build=$(cd "${1:-build}" && pwd)
runs=${BENCH_RUNS:-11}
large=${BENCH_LARGE:-268435456}
small=${BENCH_SMALL:-67108864}
foliator=${FOLIATOR:-$build/foliator}
plain=$build/bench/plain_split
work=$(mktemp -d "${BENCH_DIR:-/tmp}/foliator-limit.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Seconds of wall and of CPU (user + system) of one run of a command.
TIMEFORMAT='%3R %3U %3S'
timed() {
    rm -f o e copy
    { time "$@" > /dev/null 2>&1; } 2>&1 | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f-%.2f", lo, hi }'; }

# One row: SHAPE LAYOUT CPUS, the input in in.txt.
row() {
    local shape=$1 layout=$2 cpus=$3 pin=() odd=o even=e copy=copy
    [ "$cpus" = 2 ] && pin=(taskset -c 0,1)
    [ "$layout" = null ] && odd=/dev/null even=/dev/null copy=/dev/null
    : > times
    for i in $(seq "$runs"); do
        c=$(timed "${pin[@]}" sh -c 'cat in.txt > "$1"' sh "$copy")
        p=$(timed "${pin[@]}" "$plain" in.txt "$odd" "$even")
        f=$(timed "${pin[@]}" "$foliator" in.txt "$odd" "$even")
        echo "$c $p $f" >> times
    done
    if [ "$layout" = files ]; then
        total=$(($(wc -c < o) + $(wc -c < e)))
        [ "$total" -eq "$(wc -c < in.txt)" ] || { echo "the split lost bytes of $shape" >&2; exit 1; }
    fi
    # Columns: cat wall cpu, plain wall cpu, split wall cpu.
    wall=$(awk '{ print $5 }' times | median)
    cat_wall=$(awk '{ print $5 / $1 }' times | median); cat_wall_s=$(awk '{ print $5 / $1 }' times | spread)
    plain_wall=$(awk '{ print $5 / $3 }' times | median); plain_wall_s=$(awk '{ print $5 / $3 }' times | spread)
    cat_cpu=$(awk '{ print $6 / ($2 > 0.001 ? $2 : 0.001) }' times | median)
    plain_cpu=$(awk '{ print $6 / ($4 > 0.001 ? $4 : 0.001) }' times | median)
    printf '| %-14s | %-9s | %-4s | %5ss | %sx cat (%s), %sx plain (%s) | %sx cat, %sx plain |\n' \
        "$shape" "$layout" "$cpus" "$wall" "$cat_wall" "$cat_wall_s" "$plain_wall" "$plain_wall_s" \
        "$cat_cpu" "$plain_cpu"
}

echo "median (spread) of $runs turns of cat, the plain splitter and the split"
echo "| input | outputs | cpus | split wall | wall | CPU |"
echo "|---|---|---|---|---|---|"
for shape in "pages ~3 KB" "pages 100 B" "pages 10 B" "form feeds"; do
    case $shape in
    "pages ~3 KB") "$build/bench/split_bench" generate in.txt "$large" ;;
    "pages 100 B") "$build/bench/split_bench" generate in.txt "$large" 100 ;;
    "pages 10 B") "$build/bench/split_bench" generate in.txt "$small" 10 ;;
    "form feeds") "$build/bench/split_bench" generate in.txt "$small" 1 ;;
    esac
    cat in.txt > /dev/null
    sync
    layouts=files
    case $shape in "pages ~3 KB" | "form feeds") layouts="files null" ;; esac
    for layout in $layouts; do
        for cpus in all 2; do row "$shape" "$layout" "$cpus"; done
    done
    peak=$(/usr/bin/time -f '%M' "$foliator" in.txt o e 2>&1 >/dev/null | tail -n 1)
    echo "  $shape: peak RSS $(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }') MiB"
    rm -f in.txt o e
done
echo "goals: ~3 KB 1.05x cat (CPU 1.2x); 100 B 1.15x; 10 B 1.3x; form feeds 1.5x; each at most"
echo "1.0x plain, CPU at most 1.5x cat's; /dev/null 1.3x cat (form feeds 2x); peak below 8 MiB"
