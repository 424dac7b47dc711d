#!/bin/sh
# The project's own Wine prefix. Usage: WINEPREFIX=<dir> [WINE=<loader>] wine_prefix.sh init|start [test program [holder]]|stop
# WINE names the Wine loader (the 32-bit tier's own; by default the host's).
set -e
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEPREFIX
WINE=${WINE:-wine}
set -a
. "$(dirname "$0")/wine.env"
set +a

init() {
    [ -f "$WINEPREFIX/system.reg" ] && return 0
    mkdir -p "$WINEPREFIX"
    "$WINE" wineboot -i >/dev/null 2>&1
    wineserver -w
    "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Audio /t REG_SZ /d "" /f >/dev/null 2>&1
    if [ -z "$DISPLAY" ]; then
        # Without an X server windows still work through the null driver (after a server restart).
        "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f >/dev/null 2>&1
    fi
    "$WINE" winecfg -v "${WINE_WINDOWS_VERSION:-win10}" >/dev/null 2>&1
    wineserver -w
}

case "$1" in
init)  init ;;
start) init
       # A server already running for this prefix (an earlier run by hand) is kept.
       wineserver -p </dev/null >/dev/null 2>&1 || true
       # Boot services and the desktop now, detached from the test runner's pipes: a process that starts them
       # later would hand them its pipes, and the runner would wait for them until the server stops. The
       # optional program (a test program) is run once for that, listing nothing.
       # The optional holder program keeps them up until the server stops: Wine ends them whenever no program
       # runs, which happens between two tests.
       if [ -n "$3" ]; then setsid "$WINE" "$3" </dev/null >/dev/null 2>&1 & fi
       "$WINE" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1
       if [ -n "$2" ]; then "$WINE" "$2" --gtest_list_tests </dev/null >/dev/null 2>&1 || true; fi ;;
stop)  wineserver -k 2>/dev/null || true
       wineserver -w 2>/dev/null || true ;;
*)     echo "usage: $0 init|start|stop" >&2; exit 2 ;;
esac
