#!/bin/sh
# Runs the engine very silently on the sample product of examples/sample under Wine and reports what happened.
# Expects the environment of scripts/common.sh (the prefix, a display) and a finished build.
set -e
. "$(dirname "$0")/common.sh"
DIST="$WINEPREFIX/drive_c/SampleDistribution"
rm -rf "$DIST"
mkdir -p "$DIST"
cp -R "$ROOT/examples/sample/." "$DIST/"
cp "$BUILD64/bin/Setup.exe" "$DIST/"
TEMP_W=$(wine cmd.exe /c echo %TEMP% 2>/dev/null | tr -d '\r')
TEMP_U=$(winepath -u "$TEMP_W" 2>/dev/null)
rm -f "$TEMP_U/kwbreturnerror.dat"

printf '%s\n' 'Sample distribution: C:\SampleDistribution (Setup.exe, KWBset.dat, bp-kwbsetflag.dat, files\)'
echo "Running: Setup.exe /VERYSILENT"
set +e
OUTPUT=$(wine "$BUILD64/bin/run_and_wait.exe" 'C:\SampleDistribution\Setup.exe' /VERYSILENT 2>/dev/null | tr -d '\r')
set -e
printf '%s\n' "$OUTPUT"
CODE=$(printf '%s\n' "$OUTPUT" | sed -n 's/^exit code: //p')

if [ -f "$TEMP_U/kwbreturnerror.dat" ]; then
    printf 'Return-error file %s\\kwbreturnerror.dat:\n' "$TEMP_W"
    iconv -f UTF-16 -t UTF-8 "$TEMP_U/kwbreturnerror.dat" | sed 's/\r$//; s/^/    /'
fi
LOG=$(find "$DIST" "$TEMP_U" -maxdepth 1 -name 'Install Log-*.txt' 2>/dev/null | head -n 1)
if [ -n "$LOG" ]; then echo "Install log: $LOG"; fi
PLACED="$WINEPREFIX/drive_c/Program Files/Sample Notes"
if [ -d "$PLACED" ]; then
    echo "Placed files:"
    ls -l "$PLACED"
else
    echo "Placed files: none."
fi
if [ "$CODE" = "28" ]; then
    echo "This build of the engine starts up, reads its command line and ends through its exit routine; it does"
    echo "not install yet (the install pipeline is still being built), so it ends with exit code 28 and says so."
fi
