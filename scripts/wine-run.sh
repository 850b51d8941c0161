#!/usr/bin/env bash
# Runs a Windows program under Wine for the tests: a prefix of the build's
# own, no debug chatter, no Mono or Gecko installer, and one Wine server of
# the tests' own, up before their first program and kept up between them.
#   wine-run.sh PROGRAM [ARGUMENT...]
#   wine-run.sh --new-server     a test run's first step (tests/windows.cmake)
#
# Left to itself Wine starts a server whenever a program finds none, and
# Debian's wineserver wrapper gives every server started so -p0: it shuts
# down the moment its last program ends, and a program that connects just
# then dies ("recvmsg: Connection reset by peer"). So the server is started
# here, with -p30, before any program: before wineboot makes the prefix
# (whose own server used to be the one that shut down under the first tests)
# and, when the last one has timed out, before the next program.
#
# Every Wine program runs with the address space laid out without
# randomness (setarch -R). Debian's Wine has no preloader to keep Windows'
# fixed addresses free before the loader maps anything, and the kernel puts
# the program break of Wine's loader anywhere in the gigabyte above it: one
# start in some thousands found its heap on the shared user data page at
# 0x7ffe0000 and ended at once with status 1, saying nothing with -all
# ("failed to map the shared user data: c0000018").
set -u
here="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$here/build-windows/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
ready="$WINEPREFIX/.cullward-ready"

# Everything below that starts or ends the server runs under the lock, fd 9
# of the subshells. What they start and leave running (the server,
# wineboot's programs) must not keep it: the lock would be held until that
# ends, half a minute after the run's last program.

# Starts a server that outlives each program by half a minute; where one
# runs already this one quits at once, with status 2.
start_server() {
    wineserver -p30 >/dev/null 2>&1 9>&-
}

# Ends the prefix's server, whatever it is doing, and waits until it is gone.
end_server() {
    wineserver -k >/dev/null 2>&1 9>&- || true
    wineserver -w >/dev/null 2>&1 9>&- || true
}

# The first program of a server's session starts the session's own programs
# (services, explorer and the like), which keep its output open until the
# server ends: that program is wineboot, with nothing to keep. Where no
# prefix is made yet, it makes it, before any test program runs in it:
# tests start in parallel, and a program started while Wine still sets up
# its prefix fails to start.
open_session() {
    setarch -R wineboot -i >/dev/null 2>&1 9>&-
    touch "$ready"
}

# A server of the test run's own, in place of any left from before (one
# shutting down would refuse the run's first programs), and its session.
new_server() {
    mkdir -p "$WINEPREFIX"
    end_server
    start_server
    open_session
}

mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    if [ "${1:-}" = --new-server ] || [ ! -f "$ready" ]; then
        new_server
    elif start_server; then
        # None was up (the last one timed out): a new session.
        open_session
    fi
) 9>"$WINEPREFIX.lock"
[ "${1:-}" = --new-server ] && exit 0
exec setarch -R wine "$@"
