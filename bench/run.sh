#!/bin/sh
# Splits text files of 64 MiB, 256 MiB and 1 GiB with a form feed about every
# 3,000 bytes and compares the split with copying the file (cat) and with
# splitting it in awk, all measured here in the same run, in turn, so that a
# drift of the machine's speed touches all three alike.
# Usage: sh bench/run.sh BUILD_DIR
#   BENCH_SIZES (bytes, "67108864 268435456 1073741824"), BENCH_RUNS (5)
# Every figure is the median of its runs; the spread (lowest-highest) goes with it.
set -e
build=${1:-build}
bench=$build/bench/split_bench
sizes=${BENCH_SIZES:-67108864 268435456 1073741824}
runs=${BENCH_RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The signal goes to ALSA's null device, timed by the program's own clock.
mkdir -p "$work/home"
echo 'pcm.!default { type null }' > "$work/home/.asoundrc"

now() { date +%s.%N; }
# The median of several runs, in seconds, and their spread (lowest-highest).
median() {
    sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
spread() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f-%.3f", lo, hi }'; }
# Seconds that a command takes, run in the work directory. The outputs of the
# run before go first, and the bytes still waiting for the disk are written
# before the clock starts, so that no run pays for another's write-back.
timed() {
    rm -f "$work/copy" "$work/o" "$work/e" "$work/odd.txt" "$work/even.txt"
    sync
    t0=$(now)
    (cd "$work" && "$@")
    t1=$(now)
    echo "$t0 $t1" | awk '{ print $2 - $1 }'
}
copy() { cat in.txt > copy; }
awk_split() { mawk 'BEGIN{RS="\f";ORS="\f"} NR%2{print > "o"; next} {print > "e"}' in.txt; }
# The bench program prints its own time of the split, from the opens to the
# last close; the time of the whole process is left out.
split() { "$bench_abs" split . >> split.times; }
bench_abs=$(cd "$(dirname "$bench")" && pwd)/$(basename "$bench")

report=$work/report
for size in $sizes; do
    "$bench" generate "$work/in.txt" "$size"
    pages=$(tr -dc '\f' < "$work/in.txt" | wc -c)
    cat "$work/in.txt" > /dev/null # the input in the page cache for everyone
    : > "$work/cat.times"; : > "$work/awk.times"; : > "$work/split.times"
    for i in $(seq "$runs"); do
        timed copy >> "$work/cat.times"
        timed awk_split >> "$work/awk.times"
        timed split > /dev/null
    done
    c=$(median < "$work/cat.times"); a=$(median < "$work/awk.times"); s=$(median < "$work/split.times")
    cs=$(spread < "$work/cat.times"); as=$(spread < "$work/awk.times"); ss=$(spread < "$work/split.times")

    # The outputs hold every byte once.
    total=$(( $(wc -c < "$work/odd.txt") + $(wc -c < "$work/even.txt") ))
    [ "$total" -eq "$(wc -c < "$work/in.txt")" ] || { echo "split lost bytes"; exit 1; }
    rm -f "$work/odd.txt" "$work/even.txt"
    peak=$(cd "$work" && /usr/bin/time -f '%M' "$bench_abs" split . 2>&1 >/dev/null | tail -n 1)

    mib=$((size / 1048576))
    echo "$mib MiB ($pages form feeds), median (spread) of $runs: cat ${c} s (${cs}), mawk ${a} s (${as}), split ${s} s (${ss})" | tee -a "$work/times"
    awk -v m="$mib" -v s="$s" -v c="$c" -v a="$a" -v p="$peak" 'BEGIN {
        printf "%5d MiB  split / cat %.2f  split / mawk %.2f  peak %.1f MiB\n", m, s / c, s / a, p / 1024
    }' >> "$report"

    if [ "$size" -eq 268435456 ]; then
        # The whole program in batch use, on the file and on an empty input: the
        # difference is the split, without the dialogue's fixed costs (the signal).
        binary=$(cd "$build" && pwd)/foliator
        : > "$work/empty.txt"
        whole() {
            rm -f "$work/odd.txt" "$work/even.txt"
            sync
            t0=$(now)
            (cd "$work" && printf '%s\nodd.txt\neven.txt\nn' "$1" |
                HOME="$work/home" setsid -w "$binary" > /dev/null 2>&1)
            t1=$(now)
            echo "$t0 $t1" | awk '{ print $2 - $1 }'
        }
        : > "$work/whole.full"; : > "$work/whole.empty"
        for i in $(seq "$runs"); do
            whole in.txt >> "$work/whole.full"
            whole empty.txt >> "$work/whole.empty"
        done
        whole_full=$(median < "$work/whole.full")
        whole_empty=$(median < "$work/whole.empty")
        echo "$whole_full $whole_empty $c $a $(spread < "$work/whole.full") $(spread < "$work/whole.empty")" | awk '{
            printf "whole program at 256 MiB: %.3f s (%s) on the file, %.3f s (%s) on an empty input:", $1, $5, $2, $6
            printf " the split %.3f s = %.2f x cat, %.2f x mawk\n", $1 - $2, ($1 - $2) / $3, ($1 - $2) / $4
        }' >> "$report"
    fi
    rm -f "$work/in.txt" "$work/odd.txt" "$work/even.txt"
done
echo "goals: split / cat at most 1.25, split / mawk at most 0.3, peak below 16 MiB, at every size"
cat "$work/times" "$report"
