#!/usr/bin/env bash
# The Windows zip: the program, the README, the example rule file and the
# Task Scheduler example, text files with DOS line ends for Notepad.
#   windows-package.sh BUILD_DIR
set -euo pipefail
build="${1:-build-windows}"
here="$(cd "$(dirname "$0")/.." && pwd)"
version="$(sed -n 's/^project(cullward VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"
name="cullward-$version-windows-x64"
stage="$build/$name"
rm -rf "$stage" "$build/$name.zip"
mkdir -p "$stage"
cp "$build/cullward.exe" "$stage/"
to_dos() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
to_dos "$here/README.md" "$stage/README.md"
to_dos "$here/packaging/CULLWARD.CNF" "$stage/CULLWARD.CNF"
to_dos "$here/packaging/windows/cullward-nightly.cmd" "$stage/cullward-nightly.cmd"
to_dos "$here/packaging/windows/TASK-SCHEDULER.txt" "$stage/TASK-SCHEDULER.txt"
(cd "$build" && zip -q -r -X "$name.zip" "$name")
rm -rf "$stage"
echo "$build/$name.zip"
