#!/usr/bin/env bash
# make bench: times whole runs of CULLWARD on one area of 65,535 messages and
# puts the figures beside two reference programs that do only the system
# calls the work cannot do without.
#
#   bench/run_bench.sh [BUILD-DIR]        (default build-bench)
#
#   (a) a scan that picks nothing, headless (stdout a pipe, stdin an open pipe)
#   (b) the same scan on an 80x25 pseudo-terminal with the meter on
#   (c) KILL_ALL deleting every message, text purge included
#   (d) /MB marking every message bagged
#   ref-scan   per record one zero-timeout poll of stdin and one 128-byte pread
#   ref-purge  per message: read its text file, write it less the block to a
#              temporary file, rename that over it
#   ref-purge-durable  the same, each copy flushed (fdatasync) before its
#              rename and the directory after it, as the program does
#
# Every figure is the median of BENCH_RUNS runs (default 5). Trees that a run
# changes are generated afresh, and synced to disk, before each run. All
# trees live under BUILD-DIR/bench-run and are removed at the end.
# BENCH_MESSAGES (default 65535) sizes the area; BENCH_KEEP=1 keeps the trees.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build-bench}"
case "$build" in /*) ;; *) build="$here/$build" ;; esac
runs="${BENCH_RUNS:-5}"
messages="${BENCH_MESSAGES:-65535}"
jobs="$(nproc 2>/dev/null || echo 2)"

# A Release build of the program; the benchmark build does not stop on a
# compiler's warning (the normal build does), and needs no tests.
echo "Configuring and building $build (Release)..."
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCULLWARD_TESTS=OFF \
    -DCULLWARD_WERROR=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target cullward cullward-sample cw-bench-run cw-ref-scan \
    cw-ref-purge cw-header-census >/dev/null

program="$build/cullward"
sample="$build/cullward-sample"
driver="$build/bench/cw-bench-run"
census="$build/bench/cw-header-census"
refScan="$build/bench/cw-ref-scan"
refPurge="$build/bench/cw-ref-purge"

work="$build/bench-run"
tree="$work/tree"
rm -rf "$work"
mkdir -p "$work"
if [ "${BENCH_KEEP:-0}" != 1 ]; then
    trap 'rm -rf "$work"' EXIT
fi

export CULLWARD_DRIVE_C="$tree"
export GTPATH='C:\BBS'
# The pseudo-terminal of (b) is an xterm-like one, whatever runs the bench.
export TERM=xterm
area="$tree/BBS/BIG"

# A fresh area and the rule files, in DOS form, all on disk before timing.
newTree() {
    rm -rf "$tree"
    "$sample" "$tree" --bench "$messages" >/dev/null
    printf 'C:\\BBS\\BIG   nothing matches\r\nNo Such Text Anywhere\r\nSUBJECT KILL_ALL\r\nEND\r\n' \
        >"$tree/nothing.txt"
    # Every subject of the sample area holds "Topic".
    printf 'C:\\BBS\\BIG   every message\r\nTopic\r\nSUBJECT KILL_ALL\r\nEND\r\n' >"$tree/every.txt"
    sync -f "$tree" 2>/dev/null || sync
}

fail() {
    echo "bench: $*" >&2
    exit 1
}

# measure NAME DRIVER-OPTIONS... -- COMMAND...: one timed run, its figures
# appended to $work/NAME (wall_ms user_ms sys_ms maxrss_kb exit output_bytes).
measure() {
    local name="$1"
    shift
    local line
    line="$(cd "$tree" && "$driver" "$@")"
    local code
    code="$(echo "$line" | awk '{print $5}')"
    [ "$code" = 0 ] || fail "$name ended with exit code $code"
    echo "$line" >>"$work/$name"
}

expectCensus() {
    local name="$1" want="$2" got
    got="$("$census" "$area/MESSAGE.CTL")"
    [ "$got" = "$want" ] || fail "$name left MESSAGE.CTL as '$got' (records deleted bagged), not '$want'"
}

textFiles() { find "$area/GTMSGS" -type f | wc -l; }

# median NAME COLUMN
median() {
    sort -n -k"$2","$2" "$work/$1" | awk -v c="$2" '{v[NR]=$c} END {
        if (NR % 2) print v[(NR+1)/2]; else printf "%.3f\n", (v[NR/2]+v[NR/2+1])/2 }'
}

files=$(((messages + 9) / 10))
echo "Area: $messages messages, $files message-text files; $runs runs of each, medians."
newTree
[ "$(textFiles)" = "$files" ] || fail "the sample area has $(textFiles) text files, not $files"

echo "Scans (a), (b) and ref-scan..."
# One untimed run of each first, so that every timed one finds warm caches.
(cd "$tree" && "$driver" -- "$refScan" "$area/MESSAGE.CTL" >/dev/null)
(cd "$tree" && "$driver" -- "$program" /C:nothing.txt >/dev/null)
for ((i = 0; i < runs; ++i)); do
    measure ref-scan -- "$refScan" "$area/MESSAGE.CTL"
    measure a --save "$work/a.screen" -- "$program" /C:nothing.txt
    measure b --pty 80x25 -- "$program" /C:nothing.txt
done
expectCensus "the scan" "$messages 0 0"
grep -q "Thank You For Using" "$work/a.screen" || fail "(a) did not show the farewell screen"

echo "Purges (c), ref-purge and marking (d)..."
for ((i = 0; i < runs; ++i)); do
    newTree
    measure c -- "$program" /C:every.txt
    expectCensus "(c)" "$messages $messages 0"
    [ "$(textFiles)" = 0 ] || fail "(c) left $(textFiles) message-text files"
    newTree
    measure ref-purge -- "$refPurge" "$area/GTMSGS" "$messages"
    [ "$(textFiles)" = 0 ] || fail "ref-purge left $(textFiles) message-text files"
    newTree
    measure ref-purge-durable -- "$refPurge" "$area/GTMSGS" "$messages" durable
    [ "$(textFiles)" = 0 ] || fail "ref-purge-durable left $(textFiles) message-text files"
    newTree
    measure d -- "$program" /C:every.txt /MB
    expectCensus "(d)" "$messages 0 $messages"
    [ "$(textFiles)" = "$files" ] || fail "(d) changed the message-text files"
done

# The table.
declare -A wall rss cpu outb
for name in a b c d ref-scan ref-purge ref-purge-durable; do
    wall[$name]="$(median "$name" 1)"
    cpu[$name]="$(awk '{print $2+$3}' "$work/$name" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')"
    rss[$name]="$(median "$name" 4)"
    outb[$name]="$(median "$name" 6)"
done

row() { # name label
    awk -v w="${wall[$1]}" -v c="${cpu[$1]}" -v r="${rss[$1]}" -v n="$messages" -v l="$2" \
        'BEGIN { printf "  %-34s %9.1f %9.1f %11.0f %9.2f\n", l, w, c, n / (w / 1000), r / 1024 }'
}
ratio() { awk -v x="$1" -v y="$2" 'BEGIN { printf "%.2f", x / y }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "met" : "MISSED") }'; }

ratioAref="$(ratio "${wall[a]}" "${wall[ref-scan]}")"
ratioBA="$(ratio "${wall[b]}" "${wall[a]}")"
ratioCref="$(ratio "${wall[c]}" "${wall[ref-purge-durable]}")"
ratioDurable="$(ratio "${wall[ref-purge-durable]}" "${wall[ref-purge]}")"
peakKb="$(printf '%s\n' "${rss[a]}" "${rss[b]}" "${rss[c]}" "${rss[d]}" | sort -n | tail -1)"
peakMb="$(awk -v k="$peakKb" 'BEGIN { printf "%.2f", k / 1024 }')"
memVerdict="$(awk -v k="$peakKb" 'BEGIN { print (k < 10240 ? "met" : "MISSED") }')"
fsType="$(findmnt -n -o FSTYPE -T "$work" 2>/dev/null || stat -f -c %T "$work" 2>/dev/null || echo unknown)"
cpuModel="$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo 2>/dev/null || true)"

echo
echo "CULLWARD benchmark: $messages messages in one area, median of $runs runs"
echo "  (${cpuModel:-unknown CPU}, $(uname -sr), trees on $fsType)"
echo
printf "  %-34s %9s %9s %11s %9s\n" "run" "wall ms" "cpu ms" "records/s" "peak MiB"
row a "(a) scan, headless"
row b "(b) scan, 80x25 terminal, meter"
row c "(c) KILL_ALL with purge"
row d "(d) /MB mark bagged"
row ref-scan "ref-scan (poll + 128-byte pread)"
row ref-purge "ref-purge (copy less block, rename)"
row ref-purge-durable "ref-purge, flushed before rename"
echo
echo "  terminal output of (b): ${outb[b]} bytes"
echo
printf "  %-44s %8s %8s  %s\n" "target" "ratio" "limit" "result"
printf "  %-44s %7sx %7sx  %s\n" "(b) terminal scan against (a) headless" "$ratioBA" 1.3 \
    "$(verdict "$ratioBA" 1.3)"
printf "  %-44s %7sx %7sx  %s\n" "(a) headless scan against ref-scan" "$ratioAref" 2 \
    "$(verdict "$ratioAref" 2)"
printf "  %-44s %7sx %7sx  %s\n" "(c) delete with purge against durable ref" "$ratioCref" 2 \
    "$(verdict "$ratioCref" 2)"
echo "  cost of flushing each copy before its rename: ${ratioDurable}x the unflushed reference"
printf "  %-44s %8s %8s  %s\n" "peak memory of (a) to (d)" "$peakMb MiB" "10 MiB" "$memVerdict"

report="$build/bench-results.md"
{
    echo "One area of $messages messages, median of $runs whole-process runs" \
        "(${cpuModel:-unknown CPU}, $(uname -sr), trees on $fsType):"
    echo
    echo "| run | wall ms | records/s | peak MiB |"
    echo "|---|---:|---:|---:|"
    for name in a b c d ref-scan ref-purge ref-purge-durable; do
        case $name in
            a) label="(a) scan picking nothing, headless" ;;
            b) label="(b) the same scan, 80x25 terminal, meter on" ;;
            c) label="(c) KILL_ALL deleting every message, with purge" ;;
            d) label="(d) /MB marking every message bagged" ;;
            ref-scan) label="reference: key poll + 128-byte read per record" ;;
            ref-purge) label="reference: copy less one block + rename per message" ;;
            ref-purge-durable) label="reference: the same, flushed before each rename" ;;
        esac
        awk -v w="${wall[$name]}" -v r="${rss[$name]}" -v n="$messages" -v l="$label" \
            'BEGIN { printf "| %s | %.0f | %.0f | %.1f |\n", l, w, n / (w / 1000), r / 1024 }'
    done
    echo
    echo "- (b) / (a): ${ratioBA}x (target 1.3x or less)"
    echo "- (a) / scan reference: ${ratioAref}x (target 2x or less)"
    echo "- (c) / durable purge reference: ${ratioCref}x (target 2x or less)"
    echo "- durable / unflushed purge reference: ${ratioDurable}x"
    echo "- peak memory: $peakMb MiB (target under 10 MiB)"
} >"$report"
echo
echo "Markdown table: $report"
