#!/bin/sh
# What a page costs: files of pages of about 3,000 bytes, of 100 bytes, and of
# form feeds alone, split by the whole program in batch use (the answers on
# standard input, the log to /dev/null, no terminal) and in the dialogue (an
# 80 x 25 tmux pane, the answers typed), each net of a run on an empty input,
# which leaves out the fixed costs (start, listings, the signal). Then the
# split alone with both outputs on a device (\DEV\NULL) against
# `cat file > /dev/null`, and with every file on tmpfs against `cat` there.
# Every figure is the median of its runs, with their spread (lowest-highest);
# the runs of one comparison take turns, so that a drift of the machine's
# speed touches all alike.
# Usage: sh bench/pages.sh BUILD_DIR
#   BENCH_RUNS (9: a net figure here is a tenth of its runs' time, whose
#   spread moved the median of five runs by a sixth), BENCH_PAGES_SIZE (bytes of the files of text pages,
#   536870912), BENCH_FEEDS_SIZE (bytes of form feeds, 16777216),
#   BENCH_LAYOUT_SIZE (268435456), BENCH_TMPFS (/dev/shm)
set -e
build=${1:-build}
runs=${BENCH_RUNS:-9}
pages_size=${BENCH_PAGES_SIZE:-536870912}
feeds_size=${BENCH_FEEDS_SIZE:-16777216}
layout_size=${BENCH_LAYOUT_SIZE:-268435456}
tmpfs=${BENCH_TMPFS:-/dev/shm}
build_abs=$(cd "$build" && pwd)
binary=$build_abs/foliator
bench=$build_abs/bench/split_bench
work=$(mktemp -d)
shm=$(mktemp -d "$tmpfs/foliator-bench.XXXXXX")
server=foliator-bench-$$
trap 'tmux -L "$server" kill-server 2>/dev/null || true; rm -rf "$work" "$shm"' EXIT
# The signal goes to ALSA's null device, timed by the program's own clock.
mkdir -p "$work/home"
echo 'pcm.!default { type null }' > "$work/home/.asoundrc"

now() { date +%s.%N; }
# The median of the figures on standard input, and their spread.
median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.4f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f-%.3f", lo, hi }'; }
# Before each run the outputs of the one before go and the bytes still waiting
# for the disk are written, so that no run pays for another's write-back.
clean() { rm -f "$1/odd.txt" "$1/even.txt" "$1/o" "$1/e" "$1/copy"; sync; }
elapsed() { echo "$1 $2" | awk '{ print $2 - $1 }'; }

# The whole program in batch use on DIR/FILE; prints seconds.
batch() {
    clean "$1"
    t0=$(now)
    (cd "$1" && printf '%s\nodd.txt\neven.txt\nn' "$2" |
        HOME="$work/home" setsid -w "$binary" > /dev/null 2>&1)
    t1=$(now)
    elapsed "$t0" "$t1"
}

# The whole program in the dialogue on DIR/FILE: the pane's terminal is put in
# raw mode first, so that the answers typed at once wait for the program as
# they are (typed before, the terminal would turn each Enter into a line
# feed); the pane times the program itself.
dialogue() {
    clean "$1"
    rm -f "$work/pane.time" "$work/pane.raw"
    tmux -L "$server" new-session -d -x 80 -y 25 -c "$1" \
        "stty raw -echo; : > '$work/pane.raw'; sleep 0.3; t0=\$(date +%s.%N);
         HOME='$work/home' '$binary';
         t1=\$(date +%s.%N); echo \"\$t0 \$t1\" > '$work/pane.time'"
    while [ ! -e "$work/pane.raw" ]; do sleep 0.01; done
    tmux -L "$server" send-keys -t 0 "$2" Enter odd.txt Enter even.txt Enter n
    while tmux -L "$server" has-session 2>/dev/null; do sleep 0.05; done
    [ -s "$work/pane.time" ] || { echo "the dialogue did not end" >&2; exit 1; }
    awk '{ print $2 - $1 }' "$work/pane.time"
}

awk_split() {
    clean "$1"
    t0=$(now)
    (cd "$1" && mawk 'BEGIN{RS="\f";ORS="\f"} NR%2{print > "o"; next} {print > "e"}' "$2")
    t1=$(now)
    elapsed "$t0" "$t1"
}

# The outputs hold every byte of the input once.
check_outputs() {
    total=$(($(wc -c < "$1/odd.txt") + $(wc -c < "$1/even.txt")))
    [ "$total" -eq "$(wc -c < "$1/$2")" ] || { echo "split lost bytes of $2" >&2; exit 1; }
}

"$bench" generate "$work/pages.txt" "$pages_size"
"$bench" generate "$work/short.txt" "$pages_size" 100
"$bench" generate "$work/feeds.txt" "$feeds_size" 1
: > "$work/empty.txt"
files="empty.txt pages.txt short.txt feeds.txt"
for f in $files; do
    cat "$work/$f" > /dev/null
    : > "$work/$f.batch"
    : > "$work/$f.dialogue"
done
: > "$work/feeds.mawk"

for i in $(seq "$runs"); do
    for f in $files; do
        batch "$work" "$f" >> "$work/$f.batch"
        [ "$f" = empty.txt ] || check_outputs "$work" "$f"
        dialogue "$work" "$f" >> "$work/$f.dialogue"
        [ "$f" = empty.txt ] || check_outputs "$work" "$f"
    done
    awk_split "$work" feeds.txt >> "$work/feeds.mawk"
done

report=$work/report
echo "pages: the whole program, net of an empty input; median (spread) of $runs runs" > "$report"
for mode in batch dialogue; do
    e=$(median < "$work/empty.txt.$mode")
    echo "$mode on an empty input: $e s ($(spread < "$work/empty.txt.$mode"))" >> "$report"
    for f in pages.txt short.txt feeds.txt; do
        m=$(median < "$work/$f.$mode")
        bytes=$(wc -c < "$work/$f")
        feeds=$(tr -dc '\f' < "$work/$f" | wc -c)
        echo "$mode $f $m $e $bytes $feeds $(spread < "$work/$f.$mode")" | awk '{
            net = $3 - $4
            printf "%-8s %-9s %9d pages  %.3f s (%s), net %.3f s  %.3f ns a byte  %.1f ns a page\n",
                $1, $2, $6, $3, $7, net, net / $5 * 1e9, net / $6 * 1e9
        }' >> "$report"
        echo "$m $e $bytes $feeds" > "$work/$f.$mode.net"
    done
done

ratio() { # per-byte (or per-page) cost of one run against another
    awk -v a="$(cat "$1")" -v b="$(cat "$2")" -v per="$3" 'BEGIN {
        split(a, x, " "); split(b, y, " ")
        ca = (x[1] - x[2]) / (per == "page" ? x[4] : x[3])
        cb = (y[1] - y[2]) / (per == "page" ? y[4] : y[3])
        printf "%.2f", ca / cb
    }'
}
mawk_feeds=$(median < "$work/feeds.mawk")
{
    echo "a byte in pages of 100 bytes against pages of ~3 KB:" \
        "batch $(ratio "$work/short.txt.batch.net" "$work/pages.txt.batch.net" byte)," \
        "dialogue $(ratio "$work/short.txt.dialogue.net" "$work/pages.txt.dialogue.net" byte) (goal at most 2.5)"
    awk -v m="$(cat "$work/feeds.txt.batch.net")" -v a="$mawk_feeds" -v s="$(spread < "$work/feeds.mawk")" 'BEGIN {
        split(m, x, " ")
        printf "form feeds alone: batch net %.3f s, mawk %.3f s (%s): %.2f x mawk (goal at most 0.5)\n",
            x[1] - x[2], a, s, (x[1] - x[2]) / a
    }'
    echo "a page of form feeds alone, dialogue against batch:" \
        "$(ratio "$work/feeds.txt.dialogue.net" "$work/feeds.txt.batch.net" page) (goal at most 1)"
} >> "$report"

# The split alone, in two layouts of the files, against cat in the same one.
"$bench" generate "$work/in.txt" "$layout_size"
cp "$work/in.txt" "$shm/in.txt"
rm -f "$work/pages.txt" "$work/short.txt" "$work/feeds.txt"
cat "$work/in.txt" "$shm/in.txt" > /dev/null
: > "$work/device.split"; : > "$work/device.cat"; : > "$work/tmpfs.split"; : > "$work/tmpfs.cat"
for i in $(seq "$runs"); do
    clean "$work"
    t0=$(now); cat "$work/in.txt" > /dev/null; t1=$(now)
    elapsed "$t0" "$t1" >> "$work/device.cat"
    clean "$work"
    "$bench" split "$work" '\DEV\NULL' '\DEV\NULL' >> "$work/device.split"
    clean "$shm"
    t0=$(now); cat "$shm/in.txt" > "$shm/copy"; t1=$(now)
    elapsed "$t0" "$t1" >> "$work/tmpfs.cat"
    clean "$shm"
    "$bench" split "$shm" >> "$work/tmpfs.split"
    check_outputs "$shm" in.txt
done
for layout in device tmpfs; do
    s=$(median < "$work/$layout.split")
    c=$(median < "$work/$layout.cat")
    goal=$([ "$layout" = device ] && echo 1.25 || echo 1.15)
    echo "$layout $s $c $(spread < "$work/$layout.split") $(spread < "$work/$layout.cat") $goal" | awk '{
        what = $1 == "device" ? "outputs on \\DEV\\NULL, against cat > /dev/null" : "all files on tmpfs, against cat there"
        printf "%s: split %.3f s (%s), cat %.3f s (%s): %.2f x (goal at most %s)\n", what, $2, $4, $3, $5, $2 / $3, $6
    }' >> "$report"
done
cat "$report"
