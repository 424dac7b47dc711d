# Shared by the project's scripts: paths, the Wine prefix, and a private X display.
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD64="$ROOT/build/win64"
BUILD32="$ROOT/build/win32"
export WINEPREFIX="$BUILD64/wineprefix"
set -a
. "$ROOT/scripts/wine.env"
set +a

XVFB_PID=""

# Starts Xvfb on the first free display number and exports DISPLAY.
start_display() {
    n=90
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    i=0
    while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
}

# Stops what this script started: its wineserver (this prefix only) and its Xvfb, by process id.
stop_display_and_wine() {
    if [ -d "$WINEPREFIX" ]; then wineserver -k >/dev/null 2>&1 || true; fi
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=""
    fi
}

# The 32-bit tier: Wine's i386 packages unpacked (scripts/setup_wine32) and a win32 prefix of its own.
WINE32="$ROOT/build/wine32"
WINEPREFIX32="$BUILD32/wineprefix"
