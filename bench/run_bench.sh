#!/usr/bin/env bash
# make bench: times whole runs of CULLWARD and puts each beside a reference
# program that does only what the hardware must for the same work.
#
#   bench/run_bench.sh [BUILD-DIR]        (default build-bench)
#
# Runs, on one area of BENCH_MESSAGES (default 65,535) messages:
#   scan-null  a rule that picks nothing, stdin /dev/null, stdout a pipe
#   scan-pipe  the same, stdin an open, empty pipe
#   scan-tmux  the same in a tmux pane of 80x25, the meter on
#   scan-pty   the same on a bare 80x25 pseudo-terminal, drained at once
#   kill-every KILL_ALL on every message, texts cut
#   kill-sixth KILL_ALL on one message in six, in every text file
#   mark-every /MB on every message
#   huge-cut   one message purged from a text file with a 2 GB hole (sparse)
#              in the block cut; huge-kept the same with the hole in a block
#              kept, so that 2 GB are copied (one run, where there is room)
# and the references (bench/ref_*.cpp):
#   ref-block-scan  the header file read in 64 KB blocks, the three text
#                   fields of each record folded and searched; no key poll
#   ref-delete      the block scan, one pread and one pwrite per picked
#                   header, and per text file that lost messages one read,
#                   one write of the kept bytes to a new file, one fdatasync
#                   and one rename (one unlink when nothing is kept)
#   ref-delete-dirsync  the same, the directory flushed after each rename or
#                   unlink (the program flushes it once per area; an extra row, no target)
#   ref-mark        the block scan, one pread and one pwrite per record
#   ref-scan-poll   the old per-record floor: a zero-timeout poll of stdin
#                   and a 128-byte pread per record (an extra row)
# How cost grows: the scan and KILL_ALL at 1,000, 8,000 and BENCH_MESSAGES
# records, and GLOBAL blocks over BENCH_AREAS (default 100) areas of
# BENCH_AREA_MESSAGES (default 2,000) messages, with 5 rules and with 1, and
# with 5 rules over the first fifth of the areas.
#
# Every figure is the median of BENCH_RUNS runs (default 5). A run that
# changes its tree gets a fresh copy, synced to disk, first. All trees live
# under BUILD-DIR/bench-run and are removed at the end (BENCH_KEEP=1 keeps
# them). The report is BUILD-DIR/bench-results.md.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build-bench}"
case "$build" in /*) ;; *) build="$here/$build" ;; esac
runs="${BENCH_RUNS:-5}"
messages="${BENCH_MESSAGES:-65535}"
areas="${BENCH_AREAS:-100}"
areaMessages="${BENCH_AREA_MESSAGES:-2000}"
jobs="${BENCH_JOBS:-2}"
started=$SECONDS

# A Release build of the program; the benchmark build does not stop on a
# compiler's warning (the normal build does), and needs no tests.
echo "Configuring and building $build (Release)..."
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCULLWARD_TESTS=OFF \
    -DCULLWARD_WERROR=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target cullward cullward-sample cw-bench-run \
    cw-ref-block-scan cw-ref-delete cw-ref-scan cw-header-census >/dev/null

program="$build/cullward"
sample="$build/cullward-sample"
driver="$build/bench/cw-bench-run"
census="$build/bench/cw-header-census"
refBlockScan="$build/bench/cw-ref-block-scan"
refDelete="$build/bench/cw-ref-delete"
refScanPoll="$build/bench/cw-ref-scan"

work="$build/bench-run"
results="$work/results"
rm -rf "$work"
mkdir -p "$results"
tmuxSocket="$work/tmux.sock"
cleanup() {
    if [ -S "$tmuxSocket" ]; then
        tmux -S "$tmuxSocket" kill-server 2>/dev/null || true
    fi
    if [ "${BENCH_KEEP:-0}" != 1 ]; then
        rm -rf "$work"
    fi
}
trap cleanup EXIT

export GTPATH='C:\BBS'
# The bare pseudo-terminal is an xterm-like one, whatever runs the bench.
export TERM=xterm

fail() {
    echo "bench: $*" >&2
    exit 1
}

# The scaling sizes, smallest first, none above the main one.
sizes=()
for n in 1000 8000; do
    [ "$n" -lt "$messages" ] && sizes+=("$n")
done
sizes+=("$messages")

# Rule files in DOS form. Every rule is of location ANY, so that the program
# searches the same three fields the references search.
writeRules() {
    local dir="$1"
    printf 'C:\\BBS\\BIG   nothing matches\r\nNo Such Text Anywhere\r\nANY KILL_ALL\r\nEND\r\n' \
        >"$dir/nothing.txt"
    # Every subject of the sample area holds "Topic", one in six "Sixth".
    printf 'C:\\BBS\\BIG   every message\r\nTopic\r\nANY KILL_ALL\r\nEND\r\n' >"$dir/every.txt"
    printf 'C:\\BBS\\BIG   one message in six\r\nSixth\r\nANY KILL_ALL\r\nEND\r\n' \
        >"$dir/sixth.txt"
}

# pristine/N: an area of N messages, never changed; run: the copy a changing
# run works on.
pristine() { echo "$work/pristine/$1"; }
runTree="$work/run"
areaOf() { echo "$1/BBS/BIG"; }

freshTree() {
    rm -rf "$runTree"
    cp -a "$(pristine "$1")" "$runTree"
    sync -f "$runTree" 2>/dev/null || sync
}

# Only the header file back as it was, for runs that change nothing else.
freshHeaders() {
    cp "$(areaOf "$(pristine "$1")")/MESSAGE.CTL" "$(areaOf "$runTree")/MESSAGE.CTL"
    sync -f "$runTree" 2>/dev/null || sync
}

# measure NAME TREE DRIVER-OPTIONS... -- COMMAND...: one timed run in TREE,
# its figures appended to results/NAME
# (wall_ms user_ms sys_ms maxrss_kb exit output_bytes).
measure() {
    local name="$1" tree="$2"
    shift 2
    local line code
    line="$(cd "$tree" && CULLWARD_DRIVE_C="$tree" "$driver" "$@")"
    code="$(echo "$line" | awk '{print $5}')"
    [ "$code" = 0 ] || fail "$name ended with exit code $code"
    echo "$line" >>"$results/$name"
}

# measureTmux NAME TREE COMMAND...: the same, timed inside a detached tmux
# session of 80x25 (no status line), on the pane's own terminal. The pane's
# last screen is kept in results/NAME.screen.
haveTmux=0
tmuxRuns=0
measureTmux() {
    local name="$1" tree="$2"
    shift 2
    local script="$work/tmux-run.sh" result="$work/tmux.result" S=(tmux -S "$tmuxSocket")
    # Names of its own: the server may still be closing the last run's session.
    local session="bench$((++tmuxRuns))"
    rm -f "$result"
    {
        echo '#!/bin/sh'
        # Started only once the window has its final size.
        printf 'tmux -S %q wait-for %q-go\n' "$tmuxSocket" "$session"
        printf 'cd %q || exit 1\n' "$tree"
        printf 'export CULLWARD_DRIVE_C=%q GTPATH=%q LC_ALL=C.UTF-8\n' "$tree" "$GTPATH"
        printf '%q --inherit --result %q.part --' "$driver" "$result"
        printf ' %q' "$@"
        echo
        printf 'tmux -S %q capture-pane -p >%q\n' "$tmuxSocket" "$results/$name.screen"
        printf 'mv %q.part %q\n' "$result" "$result"
        printf 'tmux -S %q wait-for -S %q-done\n' "$tmuxSocket" "$session"
    } >"$script"
    chmod +x "$script"
    "${S[@]}" -f /dev/null new-session -d -s "$session" -x 80 -y 25 "$script"
    "${S[@]}" set-option -g status off
    "${S[@]}" resize-window -t "$session" -x 80 -y 25
    "${S[@]}" wait-for -S "$session-go"
    timeout 300 "${S[@]}" wait-for "$session-done" || fail "$name: the tmux run did not end"
    [ -f "$result" ] || fail "$name: the tmux run left no result"
    local code
    code="$(awk '{print $5}' "$result")"
    [ "$code" = 0 ] || fail "$name ended with exit code $code"
    cat "$result" >>"$results/$name"
}

expectCensus() {
    local name="$1" tree="$2" want="$3" got
    got="$("$census" "$(areaOf "$tree")/MESSAGE.CTL")"
    [ "$got" = "$want" ] || fail "$name left MESSAGE.CTL as '$got' (records deleted bagged), not '$want'"
}

textFiles() { find "$(areaOf "$1")/GTMSGS" -type f | wc -l; }

# What a run left in the area, to compare the program's with its reference's.
areaDigest() {
    (cd "$(areaOf "$1")" && find . -type f | sort | xargs cat | md5sum | cut -d' ' -f1)
}

# median NAME COLUMN; cpuMedian NAME (user + system)
median() {
    sort -n -k"$2","$2" "$results/$1" | awk -v c="$2" '{v[NR]=$c} END {
        if (NR % 2) print v[(NR+1)/2]; else printf "%.3f\n", (v[NR/2]+v[NR/2+1])/2 }'
}
cpuMedian() {
    awk '{print $2+$3}' "$results/$1" | sort -n | awk '{v[NR]=$1} END {
        if (NR % 2) print v[(NR+1)/2]; else printf "%.3f\n", (v[NR/2]+v[NR/2+1])/2 }'
}
has() { [ -s "$results/$1" ]; }

# --- Trees -----------------------------------------------------------------
files=$(((messages + 9) / 10))
sixth=$(((messages + 5) / 6))
echo "Writing the sample trees (${sizes[*]} messages; $areas areas of $areaMessages)..."
for n in "${sizes[@]}"; do
    "$sample" "$(pristine "$n")" --bench "$n" >/dev/null
    writeRules "$(pristine "$n")"
done
[ "$(textFiles "$(pristine "$messages")")" = "$files" ] ||
    fail "the sample area has $(textFiles "$(pristine "$messages")") text files, not $files"
globalTree="$work/global"
"$sample" "$globalTree" --global "$areas" "$areaMessages" >/dev/null
fifth=$(((areas + 4) / 5))
head -n "$fifth" "$globalTree/BBS/GTMDIR.BBS" >"$globalTree/fifth.bbs"
globalTexts=("No Such Text 1" "No Such Text 2" "No Such Text 3" "No Such Text 4" "No Such Text 5")
{
    printf 'GLOBAL   five rules, nothing matches\r\n'
    for text in "${globalTexts[@]}"; do printf '%s\r\nANY KILL_ALL\r\n' "$text"; done
    printf 'END\r\n'
} >"$globalTree/global5.txt"
printf 'GLOBAL   one rule, nothing matches\r\n%s\r\nANY KILL_ALL\r\nEND\r\n' "${globalTexts[0]}" \
    >"$globalTree/global1.txt"
globalHeaders=()
for ((a = 1; a <= areas; ++a)); do
    globalHeaders+=("$(printf '%s/BBS/A%03d/MESSAGE.CTL' "$globalTree" "$a")")
done
sync -f "$work" 2>/dev/null || sync

if command -v tmux >/dev/null 2>&1 || { "$here/scripts/ensure-tools.sh" tests &&
    command -v tmux >/dev/null 2>&1; }; then
    haveTmux=1
else
    echo "bench: no tmux, the scan in tmux is left out" >&2
fi

# --- Scans, read only: every run finds warm caches -------------------------
main="$(pristine "$messages")"
mainCtl="$(areaOf "$main")/MESSAGE.CTL"
echo "Scans on $messages records, $runs runs each..."
(cd "$main" && "$driver" -- "$refBlockScan" "$mainCtl" >/dev/null)
(cd "$main" && CULLWARD_DRIVE_C="$main" "$driver" -- "$program" /C:nothing.txt >/dev/null)
for ((i = 0; i < runs; ++i)); do
    measure ref-block-scan "$main" -- "$refBlockScan" "$mainCtl"
    measure ref-scan-poll "$main" -- "$refScanPoll" "$mainCtl"
    measure scan-null "$main" --stdin null --save "$results/scan-null.screen" -- \
        "$program" /C:nothing.txt
    measure scan-pipe "$main" --stdin pipe -- "$program" /C:nothing.txt
    measure scan-pty "$main" --pty 80x25 -- "$program" /C:nothing.txt
    if [ "$haveTmux" = 1 ]; then
        measureTmux scan-tmux "$main" "$program" /C:nothing.txt
    fi
done
expectCensus "the scan" "$main" "$messages 0 0"
grep -q "Thank You For Using" "$results/scan-null.screen" || fail "the scan did not show the farewell screen"
if [ "$haveTmux" = 1 ]; then
    grep -q "Thank You For Using" "$results/scan-tmux.screen" ||
        fail "the scan in tmux did not show the farewell screen"
fi
for n in "${sizes[@]}"; do
    [ "$n" = "$messages" ] && continue
    tree="$(pristine "$n")"
    (cd "$tree" && CULLWARD_DRIVE_C="$tree" "$driver" -- "$program" /C:nothing.txt >/dev/null)
    for ((i = 0; i < runs; ++i)); do
        measure "ref-block-scan@$n" "$tree" -- "$refBlockScan" "$(areaOf "$tree")/MESSAGE.CTL"
        measure "scan-null@$n" "$tree" --stdin null -- "$program" /C:nothing.txt
    done
done
cp "$results/ref-block-scan" "$results/ref-block-scan@$messages"
cp "$results/scan-null" "$results/scan-null@$messages"

# --- Deletes: a fresh tree before every run --------------------------------
runArea="$(areaOf "$runTree")"
echo "Deletes on $messages records, $runs runs each..."
for ((i = 0; i < runs; ++i)); do
    freshTree "$messages"
    measure kill-every "$runTree" -- "$program" /C:every.txt
    expectCensus "KILL_ALL on every message" "$runTree" "$messages $messages 0"
    [ "$(textFiles "$runTree")" = 0 ] || fail "KILL_ALL left $(textFiles "$runTree") text files"
    [ "$i" = 0 ] && digestEvery="$(areaDigest "$runTree")"
    freshTree "$messages"
    measure ref-delete-every "$runTree" -- "$refDelete" "$runArea" Topic
    [ "$i" = 0 ] && { [ "$(areaDigest "$runTree")" = "$digestEvery" ] ||
        fail "ref-delete (every) did not leave the area as the program does"; }
    freshTree "$messages"
    measure ref-delete-dirsync-every "$runTree" -- "$refDelete" "$runArea" Topic --dirsync

    freshTree "$messages"
    measure kill-sixth "$runTree" -- "$program" /C:sixth.txt
    expectCensus "KILL_ALL on one message in six" "$runTree" "$messages $sixth 0"
    [ "$(textFiles "$runTree")" = "$files" ] || fail "KILL_ALL on one in six removed text files"
    [ "$i" = 0 ] && digestSixth="$(areaDigest "$runTree")"
    freshTree "$messages"
    measure ref-delete-sixth "$runTree" -- "$refDelete" "$runArea" Sixth
    [ "$i" = 0 ] && { [ "$(areaDigest "$runTree")" = "$digestSixth" ] ||
        fail "ref-delete (one in six) did not leave the area as the program does"; }
    freshTree "$messages"
    measure ref-delete-dirsync-sixth "$runTree" -- "$refDelete" "$runArea" Sixth --dirsync
done
for n in "${sizes[@]}"; do
    [ "$n" = "$messages" ] && continue
    for ((i = 0; i < runs; ++i)); do
        freshTree "$n"
        measure "kill-every@$n" "$runTree" -- "$program" /C:every.txt
        expectCensus "KILL_ALL on $n messages" "$runTree" "$n $n 0"
        freshTree "$n"
        measure "ref-delete-every@$n" "$runTree" -- "$refDelete" "$runArea" Topic
    done
done
cp "$results/kill-every" "$results/kill-every@$messages"
cp "$results/ref-delete-every" "$results/ref-delete-every@$messages"

# --- /MB: only the header file changes -------------------------------------
echo "Marking on $messages records, $runs runs each..."
freshTree "$messages"
for ((i = 0; i < runs; ++i)); do
    freshHeaders "$messages"
    measure ref-mark "$runTree" -- "$refDelete" "$runArea" Topic --mark
    expectCensus "ref-mark" "$runTree" "$messages 0 $messages"
    freshHeaders "$messages"
    measure mark-every "$runTree" -- "$program" /C:every.txt /MB
    expectCensus "/MB" "$runTree" "$messages 0 $messages"
    [ "$(textFiles "$runTree")" = "$files" ] || fail "/MB changed the text files"
done

# --- GLOBAL ----------------------------------------------------------------
echo "GLOBAL over $areas areas of $areaMessages messages, $runs runs each..."
textArgs=()
for text in "${globalTexts[@]}"; do textArgs+=(--text "$text"); done
(cd "$globalTree" && "$driver" -- "$refBlockScan" "${textArgs[@]}" "${globalHeaders[@]}" >/dev/null)
for ((i = 0; i < runs; ++i)); do
    measure global-5 "$globalTree" --stdin null --save "$results/global-5.screen" -- \
        "$program" /C:global5.txt
    measure global-1 "$globalTree" --stdin null -- "$program" /C:global1.txt
    measure global-5-fifth "$globalTree" --stdin null -- "$program" /C:global5.txt /G:fifth.bbs
    measure ref-global-5 "$globalTree" -- "$refBlockScan" "${textArgs[@]}" "${globalHeaders[@]}"
done
grep -q "Thank You For Using" "$results/global-5.screen" || fail "GLOBAL did not end as it should"

# --- A 2 GB sparse text file: one message purged -----------------------------
# Ten messages in one text file, a 2 GB hole standing in one block: in the
# block cut (the file is read whole, little is written) or in a block kept
# (the copy is written as the file is read: 2 GB of disk, so once, and only
# where there is room).
echo "A 2 GB sparse text file, one message purged..."
hugeBytes=$((2 * 1024 * 1024 * 1024))
hugeTree="$work/huge-pristine"
"$sample" "$hugeTree" --bench 10 >/dev/null
printf 'C:\\BBS\\BIG   message 1 only\r\nnumber 0 Sixth\r\nANY KILL_ALL\r\nEND\r\n' \
    >"$hugeTree/first.txt"
hugeText="$(areaOf "$hugeTree")/GTMSGS/00001.MES"
markerAt() { grep -a -b -o -F "$(printf '\030SOM%s' "$2")" "$1" | head -1 | cut -d: -f1; }
smallBytes="$(stat -c %s "$hugeText")"
firstBlock="$(markerAt "$hugeText" 1)"
# hugeFile SLOT: the pristine text file with the hole at the end of block SLOT.
hugeFile() {
    local at
    at="$(markerAt "$hugeText" "$(($1 + 1))")"
    head -c "$at" "$hugeText" >"$work/huge.mes"
    truncate -s "+$hugeBytes" "$work/huge.mes"
    printf '\r\n' >>"$work/huge.mes"
    tail -c "+$((at + 1))" "$hugeText" >>"$work/huge.mes"
}
hugeRun() {
    rm -rf "$runTree"
    cp -a "$hugeTree" "$runTree"
    cp --sparse=always "$work/huge.mes" "$(areaOf "$runTree")/GTMSGS/00001.MES"
    sync -f "$runTree" 2>/dev/null || sync
    measure "$1" "$runTree" -- "$program" /C:first.txt
    local left
    left="$(stat -c %s "$(areaOf "$runTree")/GTMSGS/00001.MES")"
    [ "$left" = "$2" ] || fail "$1 left a text file of $left bytes, not $2"
}
hugeFile 0
for ((i = 0; i < runs; ++i)); do
    hugeRun huge-cut "$((smallBytes - firstBlock))"
done
hugeFile 1
roomKb="$(df --output=avail -k "$work" | tail -1 | tr -d ' ')"
if [ "$roomKb" -gt $((3 * 1024 * 1024)) ]; then
    hugeRun huge-kept "$((smallBytes - firstBlock + hugeBytes + 2))"
else
    echo "bench: less than 3 GB free, the 2 GB copy is left out" >&2
fi
rm -rf "$runTree" "$work/huge.mes"

# --- The report ------------------------------------------------------------
fsType="$(findmnt -n -o FSTYPE -T "$work" 2>/dev/null || stat -f -c %T "$work" 2>/dev/null || echo unknown)"
cpuModel="$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo 2>/dev/null || true)"
cpus="$(nproc 2>/dev/null || echo '?')"
wall() { median "$1" 1; }
rssMiB() { awk -v k="$(median "$1" 4)" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v x="$1" -v y="$2" 'BEGIN { printf "%.2f", x / y }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "met" : "MISSED") }'; }
# The largest ru_maxrss (KiB) over every run of the given names.
peakKb() {
    local name
    for name in "$@"; do has "$name" && awk '{print $4}' "$results/$name"; done | sort -n | tail -1
}

# targetRow LABEL RUN REFERENCE LIMIT
targetRow() {
    if ! has "$2"; then
        echo "| $1 | not measured | | | ≤ $4× | — |"
        return
    fi
    local r
    r="$(ratio "$(wall "$2")" "$(wall "$3")")"
    awk -v l="$1" -v p="$(wall "$2")" -v q="$(wall "$3")" -v r="$r" -v t="$4" \
        -v v="$(verdict "$r" "$4")" \
        'BEGIN { printf "| %s | %.0f | %.0f | %.2f× | ≤ %s× | %s |\n", l, p, q, r, t, v }'
}

# runRow NAME LABEL RECORDS
runRow() {
    has "$1" || return 0
    awk -v l="$2" -v w="$(wall "$1")" -v c="$(cpuMedian "$1")" -v r="$(rssMiB "$1")" -v n="$3" \
        'BEGIN { printf "| %s | %.1f | %.1f | %.0f | %s |\n", l, w, c, n / (w / 1000), r }'
}

peakMain="$(peakKb scan-null scan-pipe scan-tmux scan-pty kill-every kill-sixth mark-every)"
peakSmall="$(peakKb "scan-null@${sizes[0]}" "kill-every@${sizes[0]}")"
peakMainMiB="$(awk -v k="$peakMain" 'BEGIN { printf "%.2f", k / 1024 }')"
peakSmallMiB="$(awk -v k="$peakSmall" 'BEGIN { printf "%.2f", k / 1024 }')"
# Flat: the largest area costs at most 0.5 MiB more than the smallest.
memVerdict="$(awk -v a="$peakMain" -v b="$peakSmall" \
    'BEGIN { print (a <= 8192 && a - b <= 512 ? "met" : "MISSED") }')"
peakHuge="$(peakKb huge-cut huge-kept)"
peakHugeMiB="$(awk -v k="$peakHuge" 'BEGIN { printf "%.2f", k / 1024 }')"
hugeVerdict="$(awk -v a="$peakHuge" 'BEGIN { print (a <= 8192 ? "met" : "MISSED") }')"

report="$build/bench-results.md"
{
    echo "Machine: ${cpuModel:-unknown CPU}, $cpus CPUs, $(uname -sr), trees on $fsType."
    echo "One area of $messages messages ($files message-text files of ten messages, about"
    echo "1 KB each); every figure the median of $runs whole-process runs, in ms."
    echo
    echo "| run / its reference | program ms | reference ms | ratio | target | result |"
    echo "|---|---:|---:|---:|---:|---|"
    targetRow "no-match scan, stdin /dev/null / ref-block-scan" scan-null ref-block-scan 1.5
    targetRow "no-match scan, stdin an open pipe / ref-block-scan" scan-pipe ref-block-scan 1.5
    targetRow "no-match scan in tmux 80×25, meter on / ref-block-scan" scan-tmux ref-block-scan 1.6
    targetRow "KILL_ALL on every message / ref-delete (every)" kill-every ref-delete-every 1.5
    targetRow "KILL_ALL on one message in six / ref-delete (one in six)" kill-sixth \
        ref-delete-sixth 1.5
    targetRow "/MB on every message / ref-mark" mark-every ref-mark 1.5
    echo "| peak memory at $messages records (at ${sizes[0]}: $peakSmallMiB MiB) |" \
        "$peakMainMiB MiB | | | ≤ 8 MiB, flat | $memVerdict |"
    echo "| peak memory, one message purged from a 2 GB sparse text file |" \
        "$peakHugeMiB MiB | | | ≤ 8 MiB | $hugeVerdict |"
    echo
    echo "Extra rows, no target: the deletes against a reference that also flushes the"
    echo "directory after each rename or unlink (the program flushes it once per area)."
    echo
    echo "| run / its reference | program ms | reference ms | ratio |"
    echo "|---|---:|---:|---:|"
    for kind in every sixth; do
        awk -v l="KILL_ALL ($kind) / ref-delete-dirsync ($kind)" -v p="$(wall "kill-$kind")" \
            -v q="$(wall "ref-delete-dirsync-$kind")" \
            'BEGIN { printf "| %s | %.0f | %.0f | %.2f× |\n", l, p, q, p / q }'
    done
    echo
    echo "All runs on $messages records:"
    echo
    echo "| run | wall ms | cpu ms | records/s | peak MiB |"
    echo "|---|---:|---:|---:|---:|"
    runRow scan-null "no-match scan, stdin /dev/null" "$messages"
    runRow scan-pipe "no-match scan, stdin an open pipe" "$messages"
    runRow scan-tmux "no-match scan in tmux 80×25, meter on" "$messages"
    runRow scan-pty "no-match scan, bare 80×25 pseudo-terminal, meter on" "$messages"
    runRow kill-every "KILL_ALL on every message" "$messages"
    runRow kill-sixth "KILL_ALL on one message in six" "$messages"
    runRow mark-every "/MB on every message" "$messages"
    runRow ref-block-scan "ref-block-scan: 64 KB blocks, fields folded and searched" "$messages"
    runRow ref-delete-every "ref-delete (every)" "$messages"
    runRow ref-delete-sixth "ref-delete (one in six)" "$messages"
    runRow ref-delete-dirsync-every "ref-delete-dirsync (every), extra" "$messages"
    runRow ref-delete-dirsync-sixth "ref-delete-dirsync (one in six), extra" "$messages"
    runRow ref-mark "ref-mark: block scan, pread + pwrite per record" "$messages"
    runRow ref-scan-poll "old floor: poll + 128-byte pread per record, extra" "$messages"
    echo
    echo "One message purged from a text file of ten with a 2 GB hole (sparse), in the"
    echo "block cut (read whole, $runs runs) or in a block kept (the 2 GB copy written, one run):"
    echo
    echo "| run | wall ms | cpu ms | MB/s read | peak MiB |"
    echo "|---|---:|---:|---:|---:|"
    for hugeRow in "huge-cut:the huge block cut" "huge-kept:the huge block kept"; do
        name="${hugeRow%%:*}"
        has "$name" || continue
        awk -v l="${hugeRow#*:}" -v w="$(wall "$name")" -v c="$(cpuMedian "$name")" \
            -v r="$(rssMiB "$name")" -v b="$hugeBytes" \
            'BEGIN { printf "| %s | %.0f | %.0f | %.0f | %s |\n", l, w, c, b / 1e6 / (w / 1000), r }'
    done
    echo
    echo "Output of the no-match scan to the bare pseudo-terminal: $(median scan-pty 6) bytes."
    echo
    echo "How cost grows with the area (µs per record; peak MiB in brackets):"
    echo
    printf '| run |'
    for n in "${sizes[@]}"; do printf ' %s records |' "$n"; done
    echo
    printf '|---|'
    for n in "${sizes[@]}"; do printf -- '---:|'; done
    echo
    for pair in "scan-null:no-match scan, stdin /dev/null" "ref-block-scan:ref-block-scan" \
        "kill-every:KILL_ALL on every message" "ref-delete-every:ref-delete (every)"; do
        name="${pair%%:*}"
        printf '| %s |' "${pair#*:}"
        for n in "${sizes[@]}"; do
            awk -v w="$(wall "$name@$n")" -v n="$n" -v r="$(rssMiB "$name@$n")" \
                'BEGIN { printf " %.2f (%s) |", w * 1000 / n, r }'
        done
        echo
    done
    echo
    echo "GLOBAL blocks over the areas of GTMDIR.BBS, $areaMessages messages each, no rule"
    echo "picking anything (stdin /dev/null); cost per area × rule × record:"
    echo
    echo "| run | areas × rules × records | wall ms | ns per record visited | peak MiB |"
    echo "|---|---:|---:|---:|---:|"
    for globalRun in "global-5:$areas:5:GLOBAL, 5 rules, all $areas areas" \
        "global-1:$areas:1:GLOBAL, 1 rule, all $areas areas" \
        "global-5-fifth:$fifth:5:GLOBAL, 5 rules, the first $fifth areas (/G:)" \
        "ref-global-5:$areas:5:ref-block-scan, 5 texts over all $areas header files"; do
        IFS=: read -r name na nr label <<<"$globalRun"
        awk -v l="$label" -v a="$na" -v r="$nr" -v m="$areaMessages" -v w="$(wall "$name")" \
            -v k="$(rssMiB "$name")" \
            'BEGIN { printf "| %s | %d × %d × %d | %.0f | %.0f | %s |\n", l, a, r, m, w,
                     w * 1e6 / (a * r * m), k }'
    done
    echo
    echo "GLOBAL, 5 rules, against its reference: $(ratio "$(wall global-5)" "$(wall ref-global-5)")×."
} >"$report"

echo
cat "$report"
echo
echo "Report: $report ($((SECONDS - started)) s in all)"
