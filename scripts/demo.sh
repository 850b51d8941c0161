#!/usr/bin/env bash
# Runs CULLWARD on a fresh sample message base under the build directory.
set -euo pipefail
build="${1:-build}"
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
"$build/cullward-sample" "$demo"
demo="$(cd "$demo" && pwd)"
cp -r "$demo/BBS" "$demo/BBS.before"

# The sample tree speaks DOS: C:\BBS is $demo/BBS through the drive mapping.
export CULLWARD_DRIVE_C="$demo"
export GTPATH='C:\BBS'

echo "Sample message base: $demo/BBS (drive C: is $demo)"
echo "Rule file:"
sed 's/\r$//; s/^/    /' "$demo/BBS/TOLVANE/CULLWARD.CNF"
if [ -t 1 ]; then
    echo "Starting CULLWARD in 2 seconds (F1 skip search, F2 skip area, F3 or Ctrl-C abort)..."
    sleep 2
fi
status=0
(cd "$demo" && "$here/$build/cullward" /LOG) || status=$?
if [ -t 0 ] && [ -t 1 ]; then
    # Leave the final screen with its farewell banner up until asked.
    printf 'Press Enter for the log and the changed files... '
    read -r _ || true
fi
echo
echo "CULLWARD ended with exit code $status."
log="$demo/BBS/TOLVANE/CULLWARD.LOG"
if [ -f "$log" ]; then
    echo "Activity log: $log"
    # Code page 437 to UTF-8; byte 16 is the arrowhead of the log's arrow.
    iconv -f CP437 -t UTF-8 "$log" | sed 's/\r$//; s/\x10/►/g; s/^/    /'
    echo
fi
echo "Changed files (compared with the copy in $demo/BBS.before):"
diff -rq "$demo/BBS.before" "$demo/BBS" | sed 's/^/    /' || true
