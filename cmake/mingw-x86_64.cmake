# 64-bit twin of the engine: the build that runs under Wine for every test.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Test programs run through Wine in the project's own prefix (never ~/.wine).
find_program(WINE_LOADER NAMES wine64 wine REQUIRED)
set(WINE_TEST_PREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "WINEPREFIX used by tests")
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine.env WINE_ENVIRONMENT REGEX "^[A-Z_]+=")
# Through a script that keeps the test runner's pipes from the programs a test leaves running.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${WINE_TEST_PREFIX} ${WINE_ENVIRONMENT} sh
    ${CMAKE_CURRENT_LIST_DIR}/../scripts/run_test_program.sh ${WINE_LOADER})
