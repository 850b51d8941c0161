#!/usr/bin/env bash
# Runs the Linux program and another build of it (the Windows one under Wine)
# on twin copies of the demo's sample tree, headless, and compares what each
# left: every file byte for byte, the activity log with its dates aside, the
# final screen on stdout, stderr and the exit code. Each case is a list of
# switches; the first difference ends the comparison with the diff.
#   compare_headless.sh LINUX_CULLWARD SAMPLE_WRITER OTHER_COMMAND...
# For a program under Wine, set DRIVE_FORM=wine: its drive mapping is then
# given as Wine's Z: path of the tree.
# Exit 77 (a skip to CTest) when the Linux program is not built.
set -u
linux="$1"
sample="$2"
shift 2
if [ ! -x "$linux" ] || [ ! -x "$sample" ]; then
    echo "skipped: no Linux build at $linux (make build first)"
    exit 77
fi
# Each run starts in its own tree: programs named relative to here are
# named absolutely.
linux="$(realpath "$linux")"
sample="$(realpath "$sample")"
other=()
for word in "$@"; do
    if [ -e "$word" ]; then other+=("$(realpath "$word")"); else other+=("$word"); fi
done
set -- "${other[@]}"
work="$(mktemp -d /tmp/cullward-compare-XXXXXX)"
trap 'rm -rf "$work"' EXIT

drive_for() {
    if [ "$2" = wine ]; then
        printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"
    else
        printf '%s' "$1"
    fi
}

# One run of one program on a fresh tree: tree, stdout, stderr, exit code.
run_one() {
    local dir="$1" form="$2" switches="$3"
    shift 3
    mkdir -p "$dir"
    "$sample" "$dir" >/dev/null
    local status=0
    # shellcheck disable=SC2086
    (cd "$dir" && CULLWARD_DRIVE_C="$(drive_for "$dir" "$form")" GTPATH='C:\BBS' \
        "$@" $switches >"$dir.out" 2>"$dir.err" </dev/null) || status=$?
    echo "$status" >"$dir.code"
    # The run's date and time are the only bytes allowed to differ.
    local log="$dir/BBS/TOLVANE/CULLWARD.LOG"
    if [ -f "$log" ]; then
        sed -E 's/^[0-9]{2}-[0-9]{2}-[0-9]+ [0-9]{2}:[0-9]{2} /DATE TIME /' "$log" >"$dir.log"
        rm "$log"
    fi
    # The run's journal holds its start time and each system's own file
    # metadata, and the lock file the holder's process id (Windows): both
    # are the program's own files, compared for what is there, not bytes.
    local tolvane="$dir/BBS/TOLVANE"
    if [ -d "$tolvane/UNDO" ]; then
        (cd "$tolvane/UNDO" && ls) >"$dir.undo"
        rm -r "$tolvane/UNDO"
    fi
    if [ -f "$tolvane/CULLWARD.LCK" ]; then
        echo "lock file made" >"$dir.lock"
        rm "$tolvane/CULLWARD.LCK"
    fi
}

failed=0
case_number=0
for switches in "/LOG" "/LOG /MB" "/LOG /DRY" "/NOMETER"; do
    case_number=$((case_number + 1))
    a="$work/linux-$case_number"
    b="$work/other-$case_number"
    run_one "$a" host "$switches" "$linux"
    run_one "$b" "${DRIVE_FORM:-host}" "$switches" "$@"
    for part in code out err log undo lock; do
        if [ -e "$a.$part" ] || [ -e "$b.$part" ]; then
            if ! cmp -s "$a.$part" "$b.$part"; then
                echo "case '$switches': the $part differs:"
                diff <(od -c "$a.$part" 2>/dev/null) <(od -c "$b.$part" 2>/dev/null) | head -8
                failed=1
            fi
        fi
    done
    if ! diff -r "$a" "$b" >"$work/tree.diff"; then
        echo "case '$switches': the trees differ:"
        head -8 "$work/tree.diff"
        failed=1
    fi
    [ "$failed" -eq 0 ] && echo "case '$switches': the same (exit $(cat "$a.code"))"
done
exit "$failed"
