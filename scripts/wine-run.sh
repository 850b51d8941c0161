#!/usr/bin/env bash
# Runs a Windows program under Wine for the tests: a prefix of the build's
# own, no debug chatter, no Mono or Gecko installer, and a Wine server kept
# up between the programs of a test run. The prefix is made once,
# under a lock, before any program runs in it: tests start in parallel, and
# a program started while Wine still sets up its prefix fails to start.
set -u
here="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$here/build-windows/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$WINEPREFIX/.cullward-ready" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.cullward-ready" ]; then
            wineboot -i >/dev/null 2>&1
            touch "$WINEPREFIX/.cullward-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi
# A server that outlives each program by half a minute: left to itself it
# quits 3 s after its last program, and a test starting just then finds it
# gone ("recvmsg: Connection reset by peer"). Where one runs, this one quits.
wineserver -p30 >/dev/null 2>&1 || true
exec wine "$@"
