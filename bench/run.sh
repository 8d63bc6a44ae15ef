#!/bin/sh
# Splits a 256 MiB text file with a form feed about every 3,000 bytes and
# compares the split with copying the file (cat) and with splitting it in awk,
# all measured here in the same run. Usage: sh bench/run.sh BUILD_DIR
set -e
build=${1:-build}
bench=$build/bench/split_bench
size=${BENCH_BYTES:-268435456}
runs=${BENCH_RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" generate "$work/in.txt" "$size"
pages=$(tr -dc '\f' < "$work/in.txt" | wc -c)
echo "input: $(wc -c < "$work/in.txt") bytes, $pages form feeds"

now() { date +%s.%N; }
# The best of several runs, in seconds.
best() {
    awk 'NR == 1 || $1 < b { b = $1 } END { printf "%.3f", b }'
}

cat "$work/in.txt" > /dev/null # the input in the page cache for everyone

cat_times=$(for i in $(seq "$runs"); do
    rm -f "$work/copy"
    t0=$(now); cat "$work/in.txt" > "$work/copy"; t1=$(now)
    echo "$t0 $t1" | awk '{ print $2 - $1 }'
done | best)
rm -f "$work/copy"

awk_times=$(for i in $(seq "$runs"); do
    rm -f "$work/o" "$work/e"
    t0=$(now)
    (cd "$work" && mawk 'BEGIN{RS="\f";ORS="\f"} NR%2{print > "o"; next} {print > "e"}' in.txt)
    t1=$(now)
    echo "$t0 $t1" | awk '{ print $2 - $1 }'
done | best)
rm -f "$work/o" "$work/e"

split_times=$(for i in $(seq "$runs"); do
    rm -f "$work/odd.txt" "$work/even.txt"
    "$bench" split "$work"
done | best)

# The whole program in batch use, on the file and on an empty input: the
# difference is the split, without the dialogue's fixed costs (the signal).
binary=$(cd "$build" && pwd)/foliator
: > "$work/empty.txt"
whole() {
    rm -f "$work/odd.txt" "$work/even.txt"
    t0=$(now)
    (cd "$work" && printf '%s\nodd.txt\neven.txt\nn' "$1" |
        SDL_AUDIODRIVER=dummy "$binary" > /dev/null 2>&1)
    t1=$(now)
    echo "$t0 $t1" | awk '{ print $2 - $1 }'
}
whole_full=$(for i in $(seq "$runs"); do whole in.txt; done | best)
whole_empty=$(for i in $(seq "$runs"); do whole empty.txt; done | best)
whole_split=$(echo "$whole_full $whole_empty" | awk '{ printf "%.3f", $1 - $2 }')
rm -f "$work/odd.txt" "$work/even.txt"
"$bench" split "$work" > /dev/null

# The outputs hold every byte once.
total=$(( $(wc -c < "$work/odd.txt") + $(wc -c < "$work/even.txt") ))
[ "$total" -eq "$(wc -c < "$work/in.txt")" ] || { echo "split lost bytes"; exit 1; }

rm -f "$work/odd.txt" "$work/even.txt"
peak=$(/usr/bin/time -f '%M' "$bench" split "$work" 2>&1 >/dev/null | tail -n 1)

echo "cat copy:   ${cat_times} s"
echo "mawk split: ${awk_times} s"
echo "split:      ${split_times} s"
echo "program:    ${whole_full} s on the file, ${whole_empty} s on an empty input"
awk -v w="$whole_split" -v s="$split_times" -v c="$cat_times" -v a="$awk_times" -v m="$peak" 'BEGIN {
    printf "split / cat:  %.2f (goal: at most 3)\n", s / c
    printf "split / mawk: %.2f (goal: below 1)\n", s / a
    printf "whole program, file minus empty input: %.3f s = %.2f x cat, %.2f x mawk\n", w, w / c, w / a
    printf "peak memory of the split: %.1f MiB (goal: below 64)\n", m / 1024
}'
