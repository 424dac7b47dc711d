// Keeps a Wine prefix's services up for the length of a test run. Wine stops them when no program of the
// prefix runs; the next test program would then start them again and hand them its output pipes, and the test
// runner would wait for those pipes until the server stops. This program runs until the server is stopped.
#include <windows.h>

int wmain() {
    Sleep(INFINITE);
    return 0;
}
