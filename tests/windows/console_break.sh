#!/usr/bin/env bash
# Ctrl-C in a Wine console on a pseudo-terminal, pressed while an alert is
# shown: the run's break, natively. The run stops before its next rule,
# writes the abort line to the log, leaves the next rule's area as it was,
# and ends with 0.
#   console_break.sh SAMPLE_WRITER WINE_RUN READER_EXE CULLWARD_EXE
# Exit 77 (a skip to CTest) without the Linux build or without script(1).
set -u
sample="$1" wine_run="$2" reader="$3" program="$4"
if [ ! -x "$sample" ]; then
    echo "skipped: no Linux build at $(dirname "$sample") (make build first)"
    exit 77
fi
if ! command -v script >/dev/null 2>&1; then
    echo "skipped: script(1) is not installed (bsdutils)"
    exit 77
fi
work="$(mktemp -d /tmp/cullward-break-XXXXXX)"
trap 'rm -rf "$work"' EXIT
wine_path() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }

mkdir -p "$work/tree" "$work/fresh"
"$sample" "$work/tree" >/dev/null
"$sample" "$work/fresh" >/dev/null
# A rule with an alert (its criteria word is not one), then one that would
# delete every message of an area.
printf 'C:\\BBS\\GONE   a mistyped rule\r\nspam\r\nANY EVERYTHING\r\nEND\r\nC:\\BBS\\FORSALE   every message\r\nspam\r\nANY KILL_ALL\r\nEND\r\n' \
    >"$work/tree/BBS/TOLVANE/BREAK.CNF"
command_line="stty rows 25 cols 80 2>/dev/null; CONSOLE_READER_BREAK=1 \
CULLWARD_DRIVE_C='$(wine_path "$work/tree")' GTPATH='C:\\BBS' \
'$wine_run' '$reader' '$(wine_path "$work/screens.txt")' 'Invalid Variable' '$program' \
/LOG '/C:C:\\BBS\\TOLVANE\\BREAK.CNF'; echo \"exit \$?\" >'$work/code'"
script -qfc "$command_line" /dev/null >"$work/pty.log" 2>&1 </dev/null
failed=0
if [ "$(cat "$work/code" 2>/dev/null)" != "exit 0" ]; then
    echo "the run ended with '$(cat "$work/code" 2>/dev/null)', not 'exit 0'"
    failed=1
fi
log="$work/tree/BBS/TOLVANE/CULLWARD.LOG"
if ! grep -q 'Execution Aborted At User Request' "$log" 2>/dev/null; then
    echo "no abort line in the log:"
    cat "$log" 2>/dev/null
    failed=1
fi
if grep -q 'Processing:' "$log" 2>/dev/null; then
    echo "a rule ran after the break:"
    cat "$log"
    failed=1
fi
if ! diff -r "$work/fresh/BBS/FORSALE" "$work/tree/BBS/FORSALE" >/dev/null; then
    echo "the next rule's area was changed after the break"
    failed=1
fi
[ "$failed" -eq 0 ] && echo "Ctrl-C in the console was the break: abort line, nothing more done, exit 0"
exit "$failed"
