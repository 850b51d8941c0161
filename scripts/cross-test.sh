#!/usr/bin/env bash
# Runs a cross build's tests through its emulator, then the headless runs on
# the demo's sample tree compared with the x86-64 program's.
#   cross-test.sh CROSS_BUILD NATIVE_BUILD [JOBS] [--with-tmux]
# CROSS_BUILD is configured with a toolchain file that names the emulator
# (cmake/toolchain-aarch64.cmake); NATIVE_BUILD holds the x86-64 cullward and
# cullward-sample. The tests that drive the program in tmux are left to the
# native run unless --with-tmux: they add nothing the emulator could differ
# in, and they wait for the emulated screen within time limits.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
    echo "usage: $0 CROSS_BUILD NATIVE_BUILD [JOBS] [--with-tmux]" >&2
    exit 2
fi
cross="$1"
native="$2"
jobs="${3:-2}"
with_tmux=0
[ "${4:-}" = --with-tmux ] && with_tmux=1

launcher="$cross/emulated/cullward"
if [ ! -x "$launcher" ]; then
    echo "$0: $launcher is missing: $cross was configured without an emulator or tests" >&2
    exit 2
fi

# The tests that need tmux: the terminal runs of e2e and faults, the tmux
# harness's own and the platform's real-terminal check.
tmux_tests='TmuxTerminal\.|TmuxHarness\.|TerminalRun\.|HostileHeaders\.ShowAsGlyphsInARealTerminal'
exclude=()
[ "$with_tmux" -eq 1 ] || exclude=(-E "$tmux_tests")
echo "== the tests of $cross under $(sed -n 2p "$launcher" | cut -d"'" -f2)"
ctest --test-dir "$cross" --output-on-failure --no-tests=error -j "$jobs" "${exclude[@]}"

echo "== headless runs on the sample tree against $native/cullward"
./tests/cross/compare_runs.sh "$native" -- "$launcher"
