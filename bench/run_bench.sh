#!/usr/bin/env bash
# make bench: times whole runs of CULLWARD and puts each beside a reference
# program that does only what the hardware must for the same work.
#
#   bench/run_bench.sh [BUILD-DIR]        (default build-bench)
#
# The program is built as the package ships it: PIE, bound at load (relro,
# now), fortified, stack protector; the references and the empty program
# with the same flags. BENCH_CPUS=0,1 runs everything (build included) under
# taskset -c 0,1; the report then names the CPUs in its file name.
#
# Runs, on one area of BENCH_MESSAGES (default 65,535) messages:
#   scan-null  a rule that picks nothing, stdin /dev/null, stdout a pipe
#   scan-pipe  the same, stdin an open, empty pipe
#   scan-tmux  the same in a tmux pane of 80x25, the meter on
#   scan-pty   the same on a bare 80x25 pseudo-terminal, drained at once
#   kill-every KILL_ALL on every message, texts cut
#   kill-sixth KILL_ALL on one message in six, in every text file
#   kill-sixth-shm  the same with the tree on /dev/shm (flushes cost nothing)
#              (every run that may write keeps its journal, as the program
#              does by default; kill-every-nojournal, kill-sixth-nojournal and
#              mark-every-nojournal are the same runs with --no-journal)
#   undo-every --undo of KILL_ALL on every message, on the tree and journal
#              that run left; beside kill-every
#   mark-every /MB on every message
#   mark-every-noinotify  the same with inotify taken away (cw-no-inotify.so
#              preloaded: every write looks the header file's name up)
#   keep-cap   KEEP_LAST N over every message, deleting the lowest sixth
#              (N = messages - messages/6); kill-old its reference: KILL_ALL
#              deleting the same messages, on a tree where the others were
#              deleted before (a deleted record costs the scan what a kept
#              one does: it is passed over)
#   keep-at-cap  KEEP_LAST over every message of an area already at its cap
#              (nothing acted on), beside the no-match scan
#   keep-zero  KEEP_LAST 0 on every message, beside KILL_ALL on every message
#   dry-plain  a dry run of KILL_ALL on every message; dry-report the same
#              with --report=FILE (a row per message), FILE made anew;
#              dry-report-replacing the same over the last run's FILE
#   huge-cut   one message purged from a text file with a 2 GB hole (sparse)
#              in the block cut; huge-kept the same with the hole in a block
#              kept, so that 2 GB are copied (one run, where there is room)
# and the references (bench/ref_*.cpp):
#   ref-memchr-scan  64 KB block reads; in each field the text's first byte
#                   looked for in both cases with memchr, the rest compared
#                   only where it stands
#   ref-block-scan  64 KB block reads, the three text fields of each record
#                   copied, folded and searched (the first step's reference)
#   ref-flush1      the block scan, one pread and one pwrite per picked
#                   header; every affected text file's copy written, one
#                   syncfs for them all, the renames (or unlinks), one flush
#                   of the directory
#   ref-delete      the same with one fdatasync per copy before its rename
#                   (the first step's reference; an extra row)
#   ref-mark        the block scan, one pread and one pwrite per record
#   ref-open-read   open and read each area's MESSAGE.CTL (for GLOBAL)
#   ref-scan-poll   the old per-record floor: a zero-timeout poll of stdin
#                   and a 128-byte pread per record (an extra row)
#   empty           an empty C++ program: the cost of a process
# How cost grows: the scans and KILL_ALL at 1,000, 8,000 and BENCH_MESSAGES
# records; GLOBAL over BENCH_MANY_AREAS (default 1,000) areas of
# BENCH_MANY_AREA_MESSAGES (100), one rule; GLOBAL blocks over BENCH_AREAS
# (default 100) areas of BENCH_AREA_MESSAGES (default 2,000) messages, with
# 5 rules and with 1, and with 5 rules over the first fifth of the areas.
#
# Every figure is the median of BENCH_RUNS runs (default 5; the scans, a few
# milliseconds each, BENCH_SCAN_RUNS, default 15). A run that changes its
# tree gets a fresh copy, synced to disk, first. All trees live under
# BUILD-DIR/bench-run (and one on /dev/shm) and are removed at the end
# (BENCH_KEEP=1 keeps them). The report is BUILD-DIR/bench-results.md
# (bench-results-cpus-LIST.md with BENCH_CPUS).
set -euo pipefail

if [ -n "${BENCH_CPUS:-}" ] && [ -z "${BENCH_PINNED:-}" ]; then
    command -v taskset >/dev/null 2>&1 || { echo "bench: BENCH_CPUS needs taskset" >&2; exit 1; }
    BENCH_PINNED=1 exec taskset -c "$BENCH_CPUS" "$0" "$@"
fi

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build-bench}"
case "$build" in /*) ;; *) build="$here/$build" ;; esac
runs="${BENCH_RUNS:-5}"
# A scan takes a few milliseconds, and the cost per record is the small
# difference of two medians: enough runs that a moment of other work on the
# same CPUs does not move them.
scanRuns="${BENCH_SCAN_RUNS:-41}"
messages="${BENCH_MESSAGES:-65535}"
areas="${BENCH_AREAS:-100}"
areaMessages="${BENCH_AREA_MESSAGES:-2000}"
manyAreas="${BENCH_MANY_AREAS:-1000}"
manyAreaMessages="${BENCH_MANY_AREA_MESSAGES:-100}"
jobs="${BENCH_JOBS:-2}"
started=$SECONDS

# A Release build of the program with the package's hardening; the
# benchmark build does not stop on a compiler's warning (the normal build
# does), and needs no tests.
hardenedCxx="-fPIE -D_FORTIFY_SOURCE=2 -fstack-protector-strong"
hardenedLink="-pie -Wl,-z,relro,-z,now"
echo "Configuring and building $build (Release, hardened)..."
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCULLWARD_TESTS=OFF \
    -DCULLWARD_WERROR=OFF -DCMAKE_CXX_FLAGS="$hardenedCxx" \
    -DCMAKE_EXE_LINKER_FLAGS="$hardenedLink" >/dev/null
cmake --build "$build" -j "$jobs" --target cullward cullward-sample cw-bench-run \
    cw-ref-block-scan cw-ref-memchr-scan cw-ref-delete cw-ref-scan cw-empty cw-header-census \
    cw-no-inotify >/dev/null

program="$build/cullward"
sample="$build/cullward-sample"
driver="$build/bench/cw-bench-run"
census="$build/bench/cw-header-census"
refBlockScan="$build/bench/cw-ref-block-scan"
refDelete="$build/bench/cw-ref-delete"
refScanPoll="$build/bench/cw-ref-scan"
refMemchrScan="$build/bench/cw-ref-memchr-scan"
emptyProgram="$build/bench/cw-empty"
noInotify="$build/bench/cw-no-inotify.so"

# The figures are only the package's if the binary is built as it is.
if command -v readelf >/dev/null 2>&1; then
    readelf -h "$program" | grep -q 'DYN' || { echo "bench: $program is no PIE" >&2; exit 1; }
    readelf -d "$program" | grep -q 'BIND_NOW\|FLAGS.*NOW' ||
        { echo "bench: $program is not bound at load" >&2; exit 1; }
    hardening="PIE, relro, bound at load (checked with readelf), fortified, stack protector"
else
    hardening="PIE, relro, bound at load, fortified, stack protector (not checked: no readelf)"
fi

work="$build/bench-run"
results="$work/results"
rm -rf "$work"
mkdir -p "$results"
# A tree in memory, where a flush costs nothing and the program's own work
# shows; left out where there is no /dev/shm of tmpfs.
shmWork=""
if [ "$(stat -f -c %T /dev/shm 2>/dev/null || true)" = tmpfs ]; then
    shmWork="$(mktemp -d /dev/shm/cw-bench.XXXXXX)"
fi
tmuxSocket="$work/tmux.sock"
cleanup() {
    if [ -S "$tmuxSocket" ]; then
        tmux -S "$tmuxSocket" kill-server 2>/dev/null || true
    fi
    if [ "${BENCH_KEEP:-0}" != 1 ]; then
        rm -rf "$work"
        [ -z "$shmWork" ] || rm -rf "$shmWork"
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
    # KEEP_LAST under a search line of one space: the whole area capped.
    printf 'C:\\BBS\\BIG   the newest %s kept\r\n \r\nANY KEEP_LAST %s\r\nEND\r\n' \
        "$kept" "$kept" >"$dir/keep-cap.txt"
    printf 'C:\\BBS\\BIG   at its cap\r\n \r\nANY KEEP_LAST 65535\r\nEND\r\n' \
        >"$dir/keep-all.txt"
    printf 'C:\\BBS\\BIG   none kept\r\n \r\nANY KEEP_LAST 0\r\nEND\r\n' >"$dir/keep-zero.txt"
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

# The same in memory: shmTree is made afresh from the pristine area.
shmTree="${shmWork:+$shmWork/run}"
freshShmTree() {
    rm -rf "$shmTree"
    cp -a "$(pristine "$messages")" "$shmTree"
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
# KEEP_LAST keeps all but the lowest sixth of the numbers.
old=$((messages / 6))
kept=$((messages - old))
echo "Writing the sample trees (${sizes[*]} messages; $areas areas of $areaMessages;" \
    "$manyAreas areas of $manyAreaMessages)..."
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
manyTree="$work/many"
"$sample" "$manyTree" --global "$manyAreas" "$manyAreaMessages" >/dev/null
cp "$globalTree/global1.txt" "$manyTree/global1.txt"
manyHeaders=()
for ((a = 1; a <= manyAreas; ++a)); do
    manyHeaders+=("$(printf '%s/BBS/A%03d/MESSAGE.CTL' "$manyTree" "$a")")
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
echo "Scans on ${sizes[*]} records, $scanRuns runs each ($runs on terminals)..."
(cd "$main" && "$driver" -- "$refBlockScan" "$mainCtl" >/dev/null)
(cd "$main" && CULLWARD_DRIVE_C="$main" "$driver" -- "$program" /C:nothing.txt >/dev/null)
for ((i = 0; i < scanRuns; ++i)); do
    measure empty "$main" -- "$emptyProgram"
    measure ref-block-scan "$main" -- "$refBlockScan" "$mainCtl"
    measure ref-memchr-scan "$main" -- "$refMemchrScan" "$mainCtl"
    measure scan-null "$main" --stdin null --save "$results/scan-null.screen" -- \
        "$program" /C:nothing.txt
    measure scan-pipe "$main" --stdin pipe -- "$program" /C:nothing.txt
    [ "$i" -lt "$runs" ] || continue
    measure ref-scan-poll "$main" -- "$refScanPoll" "$mainCtl"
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
    ctl="$(areaOf "$tree")/MESSAGE.CTL"
    (cd "$tree" && CULLWARD_DRIVE_C="$tree" "$driver" -- "$program" /C:nothing.txt >/dev/null)
    # The empty program again beside the small scans: the fixed cost is the
    # difference of two medians taken under the same conditions.
    for ((i = 0; i < scanRuns; ++i)); do
        measure "empty@$n" "$tree" -- "$emptyProgram"
        measure "ref-block-scan@$n" "$tree" -- "$refBlockScan" "$ctl"
        measure "ref-memchr-scan@$n" "$tree" -- "$refMemchrScan" "$ctl"
        measure "scan-null@$n" "$tree" --stdin null -- "$program" /C:nothing.txt
    done
done
for name in ref-block-scan ref-memchr-scan scan-null; do
    cp "$results/$name" "$results/$name@$messages"
done

# --- Deletes: a fresh tree before every run --------------------------------
runArea="$(areaOf "$runTree")"
echo "Deletes on $messages records, $runs runs each..."
# deleteRuns KIND TEXT RULES CENSUS TEXT-FILES: the program and both
# references, the program's first result checked, each reference's against
# it.
deleteRuns() {
    local kind="$1" text="$2" rules="$3" want="$4" left="$5" digest="" i
    for ((i = 0; i < runs; ++i)); do
        freshTree "$messages"
        measure "kill-$kind-nojournal" "$runTree" -- "$program" "/C:$rules" --no-journal
        freshTree "$messages"
        measure "kill-$kind" "$runTree" -- "$program" "/C:$rules"
        if [ "$i" = 0 ]; then
            expectCensus "KILL_ALL ($kind)" "$runTree" "$want"
            [ "$(textFiles "$runTree")" = "$left" ] ||
                fail "KILL_ALL ($kind) left $(textFiles "$runTree") text files, not $left"
            digest="$(areaDigest "$runTree")"
        fi
        freshTree "$messages"
        measure "ref-flush1-$kind" "$runTree" -- "$refDelete" "$runArea" "$text" --one-flush
        [ "$i" = 0 ] && { [ "$(areaDigest "$runTree")" = "$digest" ] ||
            fail "ref-flush1 ($kind) did not leave the area as the program does"; }
        freshTree "$messages"
        measure "ref-delete-$kind" "$runTree" -- "$refDelete" "$runArea" "$text"
        [ "$i" = 0 ] && { [ "$(areaDigest "$runTree")" = "$digest" ] ||
            fail "ref-delete ($kind) did not leave the area as the program does"; }
    done
    lastDigest="$digest"
}
deleteRuns every Topic every.txt "$messages $messages 0" 0
# The undo of that run: the tree it left, with its journal, put back.
echo "Undoing KILL_ALL on every message, $runs runs..."
pristineDigest="$(areaDigest "$(pristine "$messages")")"
for ((i = 0; i < runs; ++i)); do
    freshTree "$messages"
    (cd "$runTree" && CULLWARD_DRIVE_C="$runTree" "$program" /C:every.txt </dev/null >/dev/null) ||
        fail "KILL_ALL before its undo failed"
    sync -f "$runTree" 2>/dev/null || sync
    measure undo-every "$runTree" -- "$program" --undo
    [ "$i" = 0 ] && { [ "$(areaDigest "$runTree")" = "$pristineDigest" ] ||
        fail "--undo did not give the area back as it was"; }
done
deleteRuns sixth Sixth sixth.txt "$messages $sixth 0" "$files"
digestSixth="$lastDigest"
for n in "${sizes[@]}"; do
    [ "$n" = "$messages" ] && continue
    for ((i = 0; i < runs; ++i)); do
        freshTree "$n"
        measure "kill-every@$n" "$runTree" -- "$program" /C:every.txt
        expectCensus "KILL_ALL on $n messages" "$runTree" "$n $n 0"
        freshTree "$n"
        measure "ref-flush1-every@$n" "$runTree" -- "$refDelete" "$runArea" Topic --one-flush
    done
done
cp "$results/kill-every" "$results/kill-every@$messages"
cp "$results/ref-flush1-every" "$results/ref-flush1-every@$messages"

if [ -n "$shmWork" ]; then
    echo "Deletes on /dev/shm, $runs runs each..."
    shmArea="$(areaOf "$shmTree")"
    for ((i = 0; i < runs; ++i)); do
        freshShmTree
        measure kill-sixth-shm "$shmTree" -- "$program" /C:sixth.txt
        [ "$i" = 0 ] && { [ "$(areaDigest "$shmTree")" = "$digestSixth" ] ||
            fail "KILL_ALL on /dev/shm did not leave the area as on the disk"; }
        freshShmTree
        measure ref-flush1-sixth-shm "$shmTree" -- "$refDelete" "$shmArea" Sixth --one-flush
        [ "$i" = 0 ] && { [ "$(areaDigest "$shmTree")" = "$digestSixth" ] ||
            fail "ref-flush1 on /dev/shm did not leave the area as the program does"; }
    done
    rm -rf "$shmTree"
else
    echo "bench: /dev/shm is no tmpfs here, the rows in memory are left out" >&2
fi

# --- /MB: only the header file changes -------------------------------------
echo "Marking on $messages records, $runs runs each..."
freshTree "$messages"
refusedMark="$work/inotify-refused"
for ((i = 0; i < runs; ++i)); do
    freshHeaders "$messages"
    measure ref-mark "$runTree" -- "$refDelete" "$runArea" Topic --mark
    expectCensus "ref-mark" "$runTree" "$messages 0 $messages"
    freshHeaders "$messages"
    measure mark-every-nojournal "$runTree" -- "$program" /C:every.txt /MB --no-journal
    freshHeaders "$messages"
    measure mark-every "$runTree" -- "$program" /C:every.txt /MB
    expectCensus "/MB" "$runTree" "$messages 0 $messages"
    [ "$(textFiles "$runTree")" = "$files" ] || fail "/MB changed the text files"
    freshHeaders "$messages"
    rm -f "$refusedMark"
    LD_PRELOAD="$noInotify" CW_NO_INOTIFY_MARK="$refusedMark" \
        measure mark-every-noinotify "$runTree" -- "$program" /C:every.txt /MB
    [ -e "$refusedMark" ] || fail "/MB without inotify: the program was never refused inotify"
    expectCensus "/MB without inotify" "$runTree" "$messages 0 $messages"
done

# --- KEEP_LAST: a count cap ---------------------------------------------------
echo "KEEP_LAST on $messages records, $runs runs each ($scanRuns at its cap)..."
# The reference tree: every message above the lowest $old deleted beforehand,
# so that KILL_ALL deletes just the ones KEEP_LAST does. Only the flags
# differ; the texts both leave must be the same.
oldTree="$work/old-pristine"
cp -a "$(pristine "$messages")" "$oldTree"
perl -e 'open(my $f, "+<", $ARGV[0]) or die; binmode $f;
    for (my $i = $ARGV[1]; $i < $ARGV[2]; ++$i) { seek($f, $i * 128, 0); print $f "\x01" }
    close($f) or die' "$(areaOf "$oldTree")/MESSAGE.CTL" "$old" "$messages"
textsDigest() { (cd "$(areaOf "$1")/GTMSGS" && find . -type f | sort | xargs cat | md5sum); }
for ((i = 0; i < runs; ++i)); do
    freshTree "$messages"
    measure keep-cap "$runTree" -- "$program" /C:keep-cap.txt
    if [ "$i" = 0 ]; then
        expectCensus "KEEP_LAST $kept" "$runTree" "$messages $old 0"
        keepDigest="$(textsDigest "$runTree")"
    fi
    rm -rf "$runTree"
    cp -a "$oldTree" "$runTree"
    sync -f "$runTree" 2>/dev/null || sync
    measure kill-old "$runTree" -- "$program" /C:every.txt
    [ "$i" = 0 ] && { [ "$(textsDigest "$runTree")" = "$keepDigest" ] ||
        fail "KILL_ALL of the lowest $old did not leave the texts as KEEP_LAST $kept does"; }
    freshTree "$messages"
    measure keep-zero "$runTree" -- "$program" /C:keep-zero.txt
    if [ "$i" = 0 ]; then
        expectCensus "KEEP_LAST 0" "$runTree" "$messages $messages 0"
        [ "$(textFiles "$runTree")" = 0 ] || fail "KEEP_LAST 0 left $(textFiles "$runTree") text files"
    fi
done
rm -rf "$oldTree"
(cd "$main" && CULLWARD_DRIVE_C="$main" "$driver" -- "$program" /C:keep-all.txt >/dev/null)
for ((i = 0; i < scanRuns; ++i)); do
    measure keep-at-cap "$main" --stdin null -- "$program" /C:keep-all.txt
    measure scan-null-beside "$main" --stdin null -- "$program" /C:nothing.txt
done
expectCensus "KEEP_LAST at its cap" "$main" "$messages 0 0"
# The same on the smallest area: its table of numbers is the same size.
for ((i = 0; i < runs; ++i)); do
    measure "keep-at-cap@${sizes[0]}" "$(pristine "${sizes[0]}")" --stdin null -- "$program" \
        /C:keep-all.txt
done

# --- GLOBAL ----------------------------------------------------------------
echo "GLOBAL over $manyAreas areas of $manyAreaMessages messages, $runs runs each..."
(cd "$manyTree" && "$driver" -- "$refMemchrScan" --read-only "${manyHeaders[@]}" >/dev/null)
(cd "$manyTree" && CULLWARD_DRIVE_C="$manyTree" "$driver" --stdin null -- "$program" \
    /C:global1.txt >/dev/null)
for ((i = 0; i < runs; ++i)); do
    measure global-many "$manyTree" --stdin null --save "$results/global-many.screen" -- \
        "$program" /C:global1.txt
    measure ref-open-read "$manyTree" -- "$refMemchrScan" --read-only "${manyHeaders[@]}"
done
grep -q "Thank You For Using" "$results/global-many.screen" ||
    fail "GLOBAL over $manyAreas areas did not end as it should"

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

# --- A dry run's report: the same dry run with and without --report ----------
# A dry run changes nothing, so both run on the pristine tree, side by side.
reportRuns="${BENCH_REPORT_RUNS:-15}"
echo "Dry runs of KILL_ALL on every message, with and without --report, $reportRuns runs each..."
reportFile="$work/dry-report.csv"
(cd "$main" && CULLWARD_DRIVE_C="$main" "$driver" --stdin null -- "$program" /C:every.txt /DRY \
    "--report=$reportFile" >/dev/null)
# dry-report makes its file anew; dry-report-replacing puts it over the
# last run's, as a nightly run does (the file system then frees the old
# one's blocks within the rename).
for ((i = 0; i < reportRuns; ++i)); do
    measure dry-plain "$main" --stdin null -- "$program" /C:every.txt /DRY
    rm -f "$reportFile"
    sync -f "$work" 2>/dev/null || sync
    measure dry-report "$main" --stdin null -- "$program" /C:every.txt /DRY "--report=$reportFile"
    measure dry-report-replacing "$main" --stdin null -- "$program" /C:every.txt /DRY \
        "--report=$reportFile"
done
expectCensus "the dry runs" "$main" "$messages 0 0"
[ "$(wc -l <"$reportFile")" = "$((messages + 1))" ] ||
    fail "the dry run's report has $(wc -l <"$reportFile") lines, not $((messages + 1))"
rm -f "$reportFile"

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
    if ! has "$2" || ! has "$3"; then
        echo "| $1 | not measured | | | ≤ $4× | — |"
        return
    fi
    local r
    r="$(ratio "$(wall "$2")" "$(wall "$3")")"
    awk -v l="$1" -v p="$(wall "$2")" -v q="$(wall "$3")" -v r="$r" -v t="$4" \
        -v v="$(verdict "$r" "$4")" \
        'BEGIN { printf "| %s | %.1f ms | %.1f ms | %.2f× | ≤ %s× | %s |\n", l, p, q, r, t, v }'
}

# runRow NAME LABEL RECORDS
runRow() {
    has "$1" || return 0
    awk -v l="$2" -v w="$(wall "$1")" -v c="$(cpuMedian "$1")" -v r="$(rssMiB "$1")" -v n="$3" \
        'BEGIN { printf "| %s | %.1f | %.1f | %.0f | %s |\n", l, w, c, n / (w / 1000), r }'
}

# The cost per record between the smallest and the largest area, in µs.
small="${sizes[0]}"
slope() {
    awk -v a="$(wall "$1@$small")" -v b="$(wall "$1@$messages")" -v m="$small" -v n="$messages" \
        'BEGIN { printf "%.4f", (b - a) * 1000 / (n - m) }'
}
slopeRow() {
    if [ "$small" = "$messages" ]; then
        echo "| no-match scan, cost per record / ref-memchr-scan | one size only | | | ≤ 1.5× | — |"
        return
    fi
    local p q r
    p="$(slope scan-null)"
    q="$(slope ref-memchr-scan)"
    r="$(ratio "$p" "$q")"
    echo "| no-match scan, cost per record ($small to $messages records) / ref-memchr-scan |" \
        "$p µs | $q µs | ${r}× | ≤ 1.5× | $(verdict "$r" 1.5) |"
}
fixedRow() {
    local d empty="empty@$small"
    has "$empty" || empty=empty  # one size only: the empty runs beside it
    d="$(awk -v a="$(wall "scan-null@$small")" -v b="$(wall "$empty")" \
        'BEGIN { printf "%.2f", a - b }')"
    echo "| a scan's fixed cost: $small records less an empty PIE C++ program |" \
        "$d ms | $(wall "$empty") ms | | ≤ 1 ms | $(verdict "$d" 1) |"
}

allRuns=(scan-null scan-pipe scan-tmux scan-pty kill-every kill-sixth kill-sixth-shm mark-every
    mark-every-noinotify mark-every-nojournal kill-every-nojournal kill-sixth-nojournal undo-every global-many global-5 global-1 global-5-fifth dry-plain dry-report
    dry-report-replacing kill-old)
peakMain="$(peakKb "${allRuns[@]}")"
peakSmall="$(peakKb "scan-null@$small" "kill-every@$small")"
peakMainMiB="$(awk -v k="$peakMain" 'BEGIN { printf "%.2f", k / 1024 }')"
peakSmallMiB="$(awk -v k="$peakSmall" 'BEGIN { printf "%.2f", k / 1024 }')"
# Flat: the largest run costs at most 0.5 MiB more than the smallest area.
peakHuge="$(peakKb huge-cut huge-kept)"
peakHugeMiB="$(awk -v k="$peakHuge" 'BEGIN { printf "%.2f", k / 1024 }')"
hugeVerdict="$(awk -v a="$peakHuge" 'BEGIN { print (a <= 8192 ? "met" : "MISSED") }')"
memVerdict="$(awk -v a="$peakMain" -v b="$peakSmall" \
    'BEGIN { print (a <= 8192 && a - b <= 512 ? "met" : "MISSED") }')"
# KEEP_LAST holds a table of the 65,536 message numbers, the same on every
# area: flat when the run at its cap costs no more on the largest area than
# on the smallest; its deletes are told beside the KILL_ALL of the same.
peakKeep="$(peakKb keep-cap keep-at-cap keep-zero)"
peakKeepCap="$(peakKb keep-at-cap)"
peakKeepSmall="$(peakKb "keep-at-cap@$small")"
peakKeepMiB="$(awk -v k="$peakKeep" 'BEGIN { printf "%.2f", k / 1024 }')"
peakKeepCapMiB="$(awk -v k="$peakKeepCap" 'BEGIN { printf "%.2f", k / 1024 }')"
peakKeepSmallMiB="$(awk -v k="$peakKeepSmall" 'BEGIN { printf "%.2f", k / 1024 }')"
keepMemVerdict="$(awk -v a="$peakKeep" -v c="$peakKeepCap" -v b="$peakKeepSmall" \
    'BEGIN { print (a <= 8192 && c - b <= 512 ? "met" : "MISSED") }')"
keepOverKill="$(awk -v a="$(peakKb keep-cap keep-zero)" -v b="$(peakKb kill-old kill-every)" \
    'BEGIN { printf "%.2f", (a - b) / 1024 }')"

report="$build/bench-results${BENCH_CPUS:+-cpus-$BENCH_CPUS}.md"
{
    echo "Machine: ${cpuModel:-unknown CPU}, $cpus CPUs${BENCH_CPUS:+ (the run pinned to CPUs $BENCH_CPUS)},"
    echo "$(uname -sr), trees on $fsType; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
    echo "The program as the package builds it: $hardening."
    echo "One area of $messages messages ($files message-text files of ten messages, about"
    echo "1 KB each); every figure the median of $runs whole-process runs ($scanRuns for the"
    echo "scans off a terminal)."
    echo
    echo "| figure | program | reference | ratio | target | result |"
    echo "|---|---:|---:|---:|---:|---|"
    slopeRow
    fixedRow
    targetRow "KILL_ALL on one message in six / ref-flush1 (one in six)" kill-sixth \
        ref-flush1-sixth 1.5
    targetRow "KILL_ALL on every message / ref-flush1 (every)" kill-every ref-flush1-every 1.5
    targetRow "KILL_ALL one in six on /dev/shm / ref-flush1 there" kill-sixth-shm \
        ref-flush1-sixth-shm 1.3
    targetRow "GLOBAL, $manyAreas areas of $manyAreaMessages, one rule / ref-open-read" \
        global-many ref-open-read 2
    targetRow "no-match scan, stdin /dev/null / ref-block-scan" scan-null ref-block-scan 1.5
    targetRow "no-match scan, stdin an open pipe / ref-block-scan" scan-pipe ref-block-scan 1.5
    targetRow "no-match scan in tmux 80×25, meter on / ref-block-scan" scan-tmux ref-block-scan 1.6
    targetRow "/MB on every message / ref-mark" mark-every ref-mark 1.5
    targetRow "--undo of KILL_ALL on every message / that run" undo-every kill-every 1.5
    targetRow "dry run of KILL_ALL on every message with --report / the same without" \
        dry-report dry-plain 1.1
    targetRow "KEEP_LAST $kept on every message (the lowest $old deleted) / KILL_ALL of the same" \
        keep-cap kill-old 1.2
    targetRow "KEEP_LAST on an area at its cap / no-match scan (the same runs, side by side)" \
        keep-at-cap scan-null-beside 1.2
    targetRow "KEEP_LAST 0 on every message / KILL_ALL on every message" keep-zero kill-every 1.2
    echo "| peak memory, every run (at $small records: $peakSmallMiB MiB) |" \
        "$peakMainMiB MiB | | | ≤ 8 MiB, flat | $memVerdict |"
    echo "| peak memory, the KEEP_LAST runs (at its cap: $peakKeepCapMiB MiB, at $small" \
        "records $peakKeepSmallMiB MiB; its deletes $keepOverKill MiB over the same KILL_ALL's) |" \
        "$peakKeepMiB MiB | | | ≤ 8 MiB, flat | $keepMemVerdict |"
    echo "| peak memory, one message purged from a 2 GB sparse text file |" \
        "$peakHugeMiB MiB | | | ≤ 8 MiB | $hugeVerdict |"
    echo
    echo "Reported, no target:"
    echo
    echo "| run / its reference | program ms | reference ms | ratio |"
    echo "|---|---:|---:|---:|"
    extraRow() {
        has "$2" && has "$3" || return 0
        awk -v l="$1" -v p="$(wall "$2")" -v q="$(wall "$3")" \
            'BEGIN { printf "| %s | %.1f | %.1f | %.2f× |\n", l, p, q, p / q }'
    }
    extraRow "/MB on every message, inotify taken away / ref-mark" mark-every-noinotify ref-mark
    extraRow "/MB on every message, --no-journal / ref-mark" mark-every-nojournal ref-mark
    extraRow "KILL_ALL (every), --no-journal / ref-flush1 (every)" kill-every-nojournal \
        ref-flush1-every
    extraRow "KILL_ALL (one in six), --no-journal / ref-flush1 (one in six)" \
        kill-sixth-nojournal ref-flush1-sixth
    extraRow "dry run with --report over the last run's report / the same without" \
        dry-report-replacing dry-plain
    extraRow "no-match scan, stdin /dev/null / ref-memchr-scan" scan-null ref-memchr-scan
    extraRow "KILL_ALL (every) / ref-delete: a flush per copy (every)" kill-every ref-delete-every
    extraRow "KILL_ALL (one in six) / ref-delete: a flush per copy (one in six)" kill-sixth \
        ref-delete-sixth
    extraRow "GLOBAL, 5 rules, $areas areas of $areaMessages / ref-block-scan over them" \
        global-5 ref-global-5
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
    runRow kill-sixth-shm "KILL_ALL on one message in six, /dev/shm" "$messages"
    runRow mark-every "/MB on every message" "$messages"
    runRow mark-every-nojournal "/MB on every message, --no-journal" "$messages"
    runRow kill-every-nojournal "KILL_ALL on every message, --no-journal" "$messages"
    runRow kill-sixth-nojournal "KILL_ALL on one message in six, --no-journal" "$messages"
    runRow undo-every "--undo of KILL_ALL on every message" "$messages"
    runRow mark-every-noinotify "/MB on every message, inotify taken away" "$messages"
    runRow keep-cap "KEEP_LAST $kept on every message" "$messages"
    runRow kill-old "KILL_ALL of the lowest $old (the others deleted before)" "$messages"
    runRow keep-at-cap "KEEP_LAST on an area at its cap" "$messages"
    runRow keep-zero "KEEP_LAST 0 on every message" "$messages"
    runRow dry-plain "dry run of KILL_ALL on every message" "$messages"
    runRow dry-report "the same with --report ($messages rows, a new file)" "$messages"
    runRow dry-report-replacing "the same with --report over the last run's" "$messages"
    runRow ref-memchr-scan "ref-memchr-scan: 64 KB blocks, memchr for the first byte" "$messages"
    runRow ref-block-scan "ref-block-scan: 64 KB blocks, fields folded and searched" "$messages"
    runRow ref-flush1-every "ref-flush1 (every): copies, one syncfs, renames, one dir flush" "$messages"
    runRow ref-flush1-sixth "ref-flush1 (one in six)" "$messages"
    runRow ref-flush1-sixth-shm "ref-flush1 (one in six), /dev/shm" "$messages"
    runRow ref-delete-every "ref-delete (every): a flush per copy, extra" "$messages"
    runRow ref-delete-sixth "ref-delete (one in six), extra" "$messages"
    runRow ref-mark "ref-mark: block scan, pread + pwrite per record" "$messages"
    runRow ref-scan-poll "old floor: poll + 128-byte pread per record, extra" "$messages"
    awk -v w="$(wall empty)" -v c="$(cpuMedian empty)" -v r="$(rssMiB empty)" \
        'BEGIN { printf "| an empty PIE C++ program | %.2f | %.2f | | %s |\n", w, c, r }'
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
    for pair in "scan-null:no-match scan, stdin /dev/null" "ref-memchr-scan:ref-memchr-scan" \
        "ref-block-scan:ref-block-scan" "kill-every:KILL_ALL on every message" \
        "ref-flush1-every:ref-flush1 (every)"; do
        name="${pair%%:*}"
        printf '| %s |' "${pair#*:}"
        for n in "${sizes[@]}"; do
            awk -v w="$(wall "$name@$n")" -v n="$n" -v r="$(rssMiB "$name@$n")" \
                'BEGIN { printf " %.3f (%s) |", w * 1000 / n, r }'
        done
        echo
    done
    echo
    echo "GLOBAL blocks over the areas of GTMDIR.BBS, no rule picking anything (stdin"
    echo "/dev/null); cost per area, and per area × rule × record:"
    echo
    echo "| run | areas × rules × records | wall ms | µs per area and rule | ns per record visited | peak MiB |"
    echo "|---|---:|---:|---:|---:|---:|"
    for globalRun in "global-many:$manyAreas:1:$manyAreaMessages:GLOBAL, 1 rule, $manyAreas areas" \
        "ref-open-read:$manyAreas:1:$manyAreaMessages:ref-open-read over the $manyAreas header files" \
        "global-5:$areas:5:$areaMessages:GLOBAL, 5 rules, all $areas areas" \
        "global-1:$areas:1:$areaMessages:GLOBAL, 1 rule, all $areas areas" \
        "global-5-fifth:$fifth:5:$areaMessages:GLOBAL, 5 rules, the first $fifth areas (/G:)" \
        "ref-global-5:$areas:5:$areaMessages:ref-block-scan, 5 texts over all $areas header files"; do
        IFS=: read -r name na nr nm label <<<"$globalRun"
        awk -v l="$label" -v a="$na" -v r="$nr" -v m="$nm" -v w="$(wall "$name")" \
            -v k="$(rssMiB "$name")" \
            'BEGIN { printf "| %s | %d × %d × %d | %.1f | %.1f | %.0f | %s |\n", l, a, r, m, w,
                     w * 1000 / (a * r), w * 1e6 / (a * r * m), k }'
    done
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
} >"$report"

echo
cat "$report"
echo
echo "Report: $report ($((SECONDS - started)) s in all)"
