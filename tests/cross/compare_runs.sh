#!/usr/bin/env bash
# Runs the program built for another machine (through its emulator) and the
# Linux x86-64 program on the same fresh sample trees, one run per switch set
# below, and compares byte for byte every file of the tree, the activity log
# (its date and time aside), the final screen (the headless 25-line dump),
# standard error and the exit code.
#   compare_runs.sh [--wine-paths] REFERENCE_BUILD -- COMMAND [WORD...]
# REFERENCE_BUILD holds the x86-64 cullward and cullward-sample (the sample
# tree is always written by the x86-64 writer); COMMAND starts the program
# under test, e.g.
#   compare_runs.sh build -- qemu-aarch64-static -L /usr/aarch64-linux-gnu build-arm64/cullward
# --wine-paths gives the program under test its drive C: as Wine sees the
# host's directory (Z:\...).
set -euo pipefail
export LC_ALL=C

wine_paths=0
if [ "${1:-}" = --wine-paths ]; then
    wine_paths=1
    shift
fi
if [ $# -lt 3 ] || [ "$2" != -- ]; then
    echo "usage: $0 [--wine-paths] REFERENCE_BUILD -- COMMAND [WORD...]" >&2
    exit 2
fi
reference_build="$(cd "$1" && pwd)"
shift 2
# The runs start in the tree: a relative path of the command's is made absolute.
command=()
for word in "$@"; do
    if [[ "$word" == */* && "$word" != /* && -e "$word" ]]; then
        word="$(cd "$(dirname "$word")" && pwd)/$(basename "$word")"
    fi
    command+=("$word")
done
sample="$reference_build/cullward-sample"
for program in "$reference_build/cullward" "$sample"; do
    [ -x "$program" ] || { echo "$0: $program is not built" >&2; exit 2; }
done

# The switch sets, one run each: the demo's own run, marking bagged, a dry
# run and the rule check.
cases=("/LOG" "/LOG /MB" "/LOG /DRY /NOMETER" "--check")

work="$(mktemp -d "${TMPDIR:-/tmp}/cullward-compare.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Both programs run in the same directory, one after the other, so that a
# path they show or log is the same.
run_in_tree() {  # result-dir drive-form switches program words...
    local result="$1" form="$2" switches="$3"
    shift 3
    rm -rf "$work/tree"
    mkdir -p "$work/tree" "$result"
    "$sample" "$work/tree"
    local drive="$work/tree"
    if [ "$form" = wine ]; then
        drive="Z:${drive//\//\\}"
    fi
    local status=0
    # shellcheck disable=SC2086 # the switches are words
    (cd "$work/tree" && CULLWARD_DRIVE_C="$drive" GTPATH='C:\BBS' "$@" $switches \
        </dev/null >"$result/screen" 2>"$result/stderr") || status=$?
    echo "$status" >"$result/status"
    local log="$work/tree/BBS/TOLVANE/CULLWARD.LOG"
    if [ -f "$log" ]; then
        # The log's first line of each run begins with the date and time.
        sed -E 's/^[0-9]{2}-[0-9]{2}-[0-9]+ [0-9]{2}:[0-9]{2} /MM-DD-YY HH:MM /' "$log" \
            >"$result/log"
        rm "$log"
    fi
    mv "$work/tree" "$result/tree"
}

failed=0
n=0
for switches in "${cases[@]}"; do
    n=$((n + 1))
    run_in_tree "$work/$n/reference" unix "$switches" "$reference_build/cullward"
    form=unix
    [ "$wine_paths" -eq 1 ] && form=wine
    run_in_tree "$work/$n/other" "$form" "$switches" "${command[@]}"
    if diff -r "$work/$n/reference" "$work/$n/other" >"$work/$n/diff" 2>&1; then
        logged="no log"
        [ -f "$work/$n/reference/log" ] && logged="the log"
        echo "same: cullward $switches (exit code $(cat "$work/$n/reference/status"), $(
            find "$work/$n/reference/tree" -type f | wc -l) files, $logged, the screen)"
    else
        echo "DIFFERENT: cullward $switches" >&2
        sed 's/^/    /' "$work/$n/diff" | head -60 >&2
        failed=1
    fi
done
if [ "$failed" -ne 0 ]; then
    echo "$0: ${command[*]} does not do what the x86-64 program does" >&2
    exit 1
fi
echo "${command[*]}: every run as the x86-64 program's, byte for byte"
