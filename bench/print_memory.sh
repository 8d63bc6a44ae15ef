#!/bin/sh
# foliator --print on a large file: its peak memory (GNU time's maximum
# resident set) and how long until the server has accepted the odd pages,
# against the time lp takes to send the odd-page file alone. A private cupsd
# on a socket in a scratch directory keeps its queue stopped, so that jobs
# only spool and the server's filters do not compete for the processors.
# Usage: sh bench/print_memory.sh BUILD [MIB]   (1024 MiB unless told)
set -e
BUILD=${1:-build}
MIB=${2:-1024}
PROGRAM=$(cd "$BUILD" && pwd)/foliator
WORK=$(mktemp -d)
trap 'kill "$CUPSD" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/spool/tmp" "$WORK/cache" "$WORK/state" "$WORK/log" "$WORK/ppd" "$WORK/tmp"
chmod 755 "$WORK"
cat > "$WORK/cups-files.conf" <<CONF
ServerRoot $WORK
RequestRoot $WORK/spool
TempDir $WORK/spool/tmp
CacheDir $WORK/cache
StateDir $WORK/state
ErrorLog $WORK/log/error_log
AccessLog $WORK/log/access_log
PageLog $WORK/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
DocumentRoot /usr/share/cups/doc-root
Sandboxing Relaxed
CONF
cat > "$WORK/cupsd.conf" <<CONF
Listen $WORK/cups.sock
Browsing No
WebInterface No
LogLevel warn
MaxRequestSize 0
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF
cat > "$WORK/bench.ppd" <<'PPD'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "BENCH.PPD"
*Manufacturer: "Bench"
*Product: "(Bench)"
*ModelName: "Bench"
*ShortNickName: "Bench"
*NickName: "Bench"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*TTRasterizer: Type42
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4: "12 12 583 830"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
PPD
/usr/sbin/cupsd -f -c "$WORK/cupsd.conf" -s "$WORK/cups-files.conf" &
CUPSD=$!
export CUPS_SERVER="$WORK/cups.sock" TMPDIR="$WORK/tmp"
for i in $(seq 100); do lpstat -r >/dev/null 2>&1 && break; sleep 0.1; done
lpadmin -p bench -E -v socket://127.0.0.1:9 -P "$WORK/bench.ppd"
cupsdisable bench

# Pages of 60 lines of 70 characters, each ended by a form feed.
mawk -v mib="$MIB" 'BEGIN {
    line = sprintf("%069d", 0); page = ""
    for (i = 0; i < 60; i++) page = page line "\n"
    page = page "\f"; n = int(mib * 1048576 / length(page))
    for (p = 0; p < n; p++) printf "%s", page }' > "$WORK/in.txt"
echo "input: $(du -m "$WORK/in.txt" | cut -f1) MiB, $(tr -cd '\f' < "$WORK/in.txt" | wc -c) pages"

# Runs foliator --print until the server has accepted its first job; Enter
# answers the question a pass of more sheets than a tray holds asks.
first_job() {
    start=$(date +%s.%N)
    printf '\n' > "$WORK/answer"
    /usr/bin/time -f "%M" -o "$WORK/rss" "$PROGRAM" --print -d bench "$@" "$WORK/in.txt" \
        < "$WORK/answer" 2> "$WORK/err" &
    pid=$!
    until grep -q "job [0-9]* on" "$WORK/err" 2>/dev/null; do
        kill -0 "$pid" 2>/dev/null || { cat "$WORK/err"; exit 1; }
        sleep 0.05
    done
    took=$(echo "$(date +%s.%N) - $start" | bc)
    pkill -TERM -P "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "foliator --print $*: first job accepted after ${took} s, peak $(( $(tail -1 "$WORK/rss") / 1024 )) MiB"
    cancel -a bench
}
first_job --side odd
first_job --side even --reverse

"$PROGRAM" "$WORK/in.txt" "$WORK/odd.txt" "$WORK/even.txt"
start=$(date +%s.%N)
lp -d bench "$WORK/odd.txt" > /dev/null
echo "lp of the odd-page file alone: $(echo "$(date +%s.%N) - $start" | bc) s"
cancel -a bench
