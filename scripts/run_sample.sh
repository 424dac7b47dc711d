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
    echo "This build reads the definition, checks this Windows and account and settles the program folder, but"
    echo "does not install yet (the install pipeline is still being built): it ends with exit code 28 and says so."
fi

echo
echo "Running: Setup.exe /DIAG (a diagnostic log instead of an install)"
# Notepad, which shows the log, keeps running: collect the output through a file, not a pipe it would hold open.
set +e
wine "$BUILD64/bin/run_and_wait.exe" 'C:\SampleDistribution\Setup.exe' /DIAG >"$DIST.out" 2>/dev/null
set -e
tr -d '\r' <"$DIST.out"
rm -f "$DIST.out"
DIAG="$DIST/Install Log-SampleNotes.txt"
if [ -f "$DIAG" ]; then
    echo "Diagnostic log $DIAG:"
    sed 's/^\xEF\xBB\xBF//; s/\r$//; s/^/    /' "$DIAG"
fi
