# The 32-bit tier's machinery, for scripts/test (after scripts/common.sh): the kernel of these machines runs no
# 32-bit code, so i386 programs (Wine's 32-bit loader and every process it starts) go to qemu's user-mode
# emulator through a binfmt_misc entry registered for the run, in a win32 prefix of the tier's own.
BINFMT_DIR=/proc/sys/fs/binfmt_misc
BINFMT_NAME=qemu-i386
QEMU_I386=/usr/bin/qemu-i386-static
WINE32_LOADER="$WINE32/usr/lib/wine/wine"
# i386 ELF executables and shared objects (the kernel reads the \x escapes itself); F opens the emulator at
# registration, so it serves every process whatever its root.
BINFMT_ENTRY=":$BINFMT_NAME:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00"
BINFMT_ENTRY="$BINFMT_ENTRY:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff"
BINFMT_ENTRY="$BINFMT_ENTRY:$QEMU_I386:F"
BINFMT_OURS=""
WINE32_STARTED=""
WINE32_PROBLEM=""  # what kept the tier from running, in one line

# What the tier lacks on this machine, in one line; nothing when it can run.
wine32_missing() {
    v=$(dpkg-query -W -f='${Version}' qemu-user-static 2>/dev/null) || v=""
    if [ -z "$v" ] || ! dpkg --compare-versions "$v" ge "1:10~" || [ ! -x "$QEMU_I386" ]; then
        echo "qemu-user-static 10 or later from bookworm-backports is not installed (is the suite reachable? see scripts/setup_wine32)"
    elif [ ! -x "$WINE32_LOADER" ]; then
        echo "Wine's i386 packages are not unpacked in $WINE32 (see scripts/setup_wine32)"
    elif [ "$(id -u)" -ne 0 ]; then
        echo "registering the i386 emulator with binfmt_misc needs root"
    fi
}

# Registers the emulator for i386 programs, mounting binfmt_misc first when it is not; an entry of the same
# name that is already there (another run's) is used as it is and left alone.
wine32_binfmt_register() {
    if [ ! -e "$BINFMT_DIR/register" ]; then
        mount -t binfmt_misc binfmt_misc "$BINFMT_DIR" 2>/dev/null || {
            WINE32_PROBLEM="binfmt_misc is not available: it cannot be mounted on $BINFMT_DIR"
            return 1
        }
    fi
    if [ -e "$BINFMT_DIR/$BINFMT_NAME" ]; then
        grep -q '^flags: .*F' "$BINFMT_DIR/$BINFMT_NAME" || {
            WINE32_PROBLEM="binfmt_misc already has an entry $BINFMT_NAME without the F flag; remove it (echo -1 > $BINFMT_DIR/$BINFMT_NAME)"
            return 1
        }
        return 0
    fi
    printf '%s' "$BINFMT_ENTRY" >"$BINFMT_DIR/register" 2>/dev/null || {
        WINE32_PROBLEM="binfmt_misc refused the i386 entry (writing $BINFMT_DIR/register failed)"
        return 1
    }
    BINFMT_OURS=1
}

wine32_binfmt_remove() {
    if [ -n "$BINFMT_OURS" ] && [ -e "$BINFMT_DIR/$BINFMT_NAME" ]; then echo -1 >"$BINFMT_DIR/$BINFMT_NAME"; fi
    BINFMT_OURS=""
}

# Runs wine_prefix.sh for the tier's prefix with its loader and emulator environment.
wine32_prefix() {
    env WINEPREFIX="$WINEPREFIX32" WINEARCH=win32 QEMU_LD_PREFIX="$WINE32" WINE="$WINE32_LOADER" \
        sh "$ROOT/scripts/wine_prefix.sh" "$@"
}

# Makes the binfmt entry and the prefix (once; it stays under the build tree) and starts the prefix's
# wineserver, kept warm until wine32_stop. Fails with WINE32_PROBLEM set when the tier cannot run.
wine32_start() {
    WINE32_PROBLEM=$(wine32_missing)
    [ -z "$WINE32_PROBLEM" ] || return 1
    wine32_binfmt_register || return 1
    WINE32_STARTED=1
    [ -f "$WINEPREFIX32/system.reg" ] || echo "test: creating the win32 prefix $WINEPREFIX32 (once)"
    wine32_prefix start >/dev/null 2>&1 || {
        WINE32_PROBLEM="the win32 prefix $WINEPREFIX32 could not be started"
        return 1
    }
}

# Stops the tier's wineserver (this prefix only) and removes the binfmt entry if this run registered it.
wine32_stop() {
    if [ -n "$WINE32_STARTED" ] && [ -d "$WINEPREFIX32" ]; then wine32_prefix stop >/dev/null 2>&1 || true; fi
    WINE32_STARTED=""
    wine32_binfmt_remove
}
