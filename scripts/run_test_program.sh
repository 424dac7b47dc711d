#!/bin/sh
# Runs a test program under Wine for CTest: run_test_program.sh wine_loader program [arguments...].
# Wine hands its own error output to every process a program starts, whatever standard handles the start
# names, so a program a test leaves running would hold the runner's pipe open and the runner would wait for it
# to end. The test program's error output therefore goes to a file, shown once the program has ended; its
# standard output stays live (the harness gives the programs a test starts the null device instead).
errors=$(mktemp "${TMPDIR:-/tmp}/test-errors.XXXXXX") || exec "$@"
# The program takes this shell's process id, so the runner still ends it directly on a time-out.
runner=$$
(
    while kill -0 "$runner" 2>/dev/null; do sleep 0.1; done
    cat "$errors" >&2
    rm -f "$errors"
) </dev/null >/dev/null &
exec "$@" 2>"$errors"
