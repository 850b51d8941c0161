#!/usr/bin/env bash
# The Windows console test: one run with an alert (a rule whose criteria
# word is not one), its cells read back from a Wine console on a pseudo-terminal
# while the alert shows and at the end, compared with the Linux console
# model's cells of the same run on a twin tree.
#   console_compare.sh MODEL_DUMP SAMPLE_WRITER WINE_RUN READER_EXE CULLWARD_EXE
# Exit 77 (a skip to CTest) without the Linux build or without script(1).
set -u
model="$1" sample="$2" wine_run="$3" reader="$4" program="$5"
if [ ! -x "$model" ] || [ ! -x "$sample" ]; then
    echo "skipped: no Linux build at $(dirname "$sample") (make build first)"
    exit 77
fi
if ! command -v script >/dev/null 2>&1; then
    echo "skipped: script(1) is not installed (bsdutils)"
    exit 77
fi
work="$(mktemp -d /tmp/cullward-console-XXXXXX)"
trap 'rm -rf "$work"' EXIT
rules='C:\BBS\TOLVANE\ALERT.CNF'

make_tree() {
    mkdir -p "$1"
    "$sample" "$1" >/dev/null
    printf 'C:\\BBS\\GONE   an area with a mistyped rule\r\nspam\r\nANY EVERYTHING\r\nEND\r\n' \
        >"$1/BBS/TOLVANE/ALERT.CNF"
}
wine_path() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }

make_tree "$work/linux"
(cd "$work/linux" && CULLWARD_DRIVE_C="$work/linux" GTPATH='C:\BBS' "$model" "/C:$rules") \
    >"$work/model.txt"

make_tree "$work/win"
# The pseudo-terminal is 80x25, as a console window set for the run is.
command_line="stty rows 25 cols 80 2>/dev/null; \
CULLWARD_DRIVE_C='$(wine_path "$work/win")' GTPATH='C:\\BBS' \
'$wine_run' '$reader' '$(wine_path "$work/win.txt")' 'Invalid Variable' '$program' '/C:$rules'"
script -qfc "$command_line" /dev/null >"$work/pty.log" 2>&1 </dev/null
if [ ! -s "$work/win.txt" ]; then
    echo "the console reader wrote nothing; what the terminal showed:"
    tail -c 2000 "$work/pty.log" | cat -v
    exit 1
fi
if ! cmp -s "$work/model.txt" "$work/win.txt"; then
    echo "the console's cells differ from the model's (GLYPH:ATTR per cell):"
    diff <(tr ' ' '\n' <"$work/model.txt" | nl) <(tr ' ' '\n' <"$work/win.txt" | nl) | head -20
    exit 1
fi
echo "the console showed the model's cells while the alert was up and at the end"
