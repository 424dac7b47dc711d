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
# A fresh computer for every demo: the earlier demo's install goes first.
rm -rf "$WINEPREFIX/drive_c/Program Files/Sample Notes"*
wine reg delete 'HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL\Sample Notes 1.0' /reg:32 /f >/dev/null 2>&1 || true
wine reg delete 'HKLM\SOFTWARE\Sample Notes' /reg:32 /f >/dev/null 2>&1 || true

printf '%s\n' 'Sample distribution: C:\SampleDistribution (Setup.exe, KWBset.dat, bp-kwbsetflag.dat, files\)'
echo "Running: Setup.exe /DIAG (a diagnostic log instead of an install)"
# First, on the fresh computer: with the product installed the engine would first ask, in a window, whether to
# install it again. Notepad, which shows the log, keeps running: collect the output through a file, not a pipe it
# would hold open; a run that waits for an answer is not waited for longer than two minutes.
set +e
timeout 120 wine "$BUILD64/bin/run_and_wait.exe" 'C:\SampleDistribution\Setup.exe' /DIAG >"$DIST.out" 2>/dev/null
[ $? -eq 124 ] && echo "Setup.exe /DIAG did not end within two minutes"
set -e
tr -d '\r' <"$DIST.out"
rm -f "$DIST.out"
DIAG="$DIST/Install Log-SampleNotes.txt"
if [ -f "$DIAG" ]; then
    echo "Diagnostic log $DIAG:"
    sed 's/^\xEF\xBB\xBF//; s/\r$//; s/^/    /' "$DIAG"
    # The install below writes a log of the same name.
    rm -f "$DIAG"
fi

echo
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
PLACED=$(find "$WINEPREFIX/drive_c/Program Files" -maxdepth 1 -name 'Sample Notes*' -type d 2>/dev/null | head -n 1)
if [ -n "$PLACED" ]; then
    echo "Program folder $PLACED:"
    ls -l "$PLACED"
    if [ -f "$PLACED/KWBun.dat" ]; then
        echo "Uninstall definition KWBun.dat:"
        sed 's/^\xEF\xBB\xBF//; s/\r$//; s/^/    /' "$PLACED/KWBun.dat"
    fi
    if [ -f "$PLACED/KWBLastInstallLog.txt" ]; then
        echo "Install log KWBLastInstallLog.txt (from the program installation on):"
        sed 's/^\xEF\xBB\xBF//; s/\r$//' "$PLACED/KWBLastInstallLog.txt" | sed -n '/\*\*PROGRAM INSTALLATION\*\*/,$p' |
            grep -v '^$' | sed 's/^/    /'
    fi
    echo "Add/Remove Programs entry:"
    wine reg query 'HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL\Sample Notes 1.0' /reg:32 2>/dev/null |
        tr -d '\r' | sed 's/^/    /'
else
    echo "Placed files: none."
fi

