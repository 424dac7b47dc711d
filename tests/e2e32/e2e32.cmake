# The shipped 32-bit engine run through the e2e harness, built for i686 too, under Wine's 32-bit loader in a
# win32 prefix of its own. This host runs no 32-bit code: the loader runs under qemu's user-mode emulator
# (scripts/setup_wine32 brings both; scripts/test registers the emulator for i386 programs while it runs).
set(SETUP_WINE32_DIR "${CMAKE_SOURCE_DIR}/build/wine32" CACHE PATH "Wine's i386 packages, unpacked")
set(WINE32_LOADER ${SETUP_WINE32_DIR}/usr/lib/wine/wine)
set(WINE32_PREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "WINEPREFIX (win32) used by the 32-bit tier")
file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/wine.env WINE_ENVIRONMENT REGEX "^[A-Z_]+=")
set(WINE32_ENVIRONMENT WINEPREFIX=${WINE32_PREFIX} WINEARCH=win32 QEMU_LD_PREFIX=${SETUP_WINE32_DIR} ${WINE_ENVIRONMENT})

set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL)
enable_testing()
include(GoogleTest)

# Windows form of a host path, as Wine's drive Z: shows it.
function(e2e32_windows_path out unix_path)
  string(REPLACE "/" "\\\\" converted "${unix_path}")
  set(${out} "Z:${converted}" PARENT_SCOPE)
endfunction()
e2e32_windows_path(E2E32_FIXTURE_DIR_W "${CMAKE_SOURCE_DIR}/tests/fixtures")
e2e32_windows_path(E2E32_SAMPLE_DIR_W "${CMAKE_SOURCE_DIR}/examples/sample")

add_executable(e2e32_tests ${CMAKE_SOURCE_DIR}/tests/e2e32/engine32_e2e_test.cpp ${CMAKE_SOURCE_DIR}/tests/e2e/harness.cpp)
target_compile_options(e2e32_tests PRIVATE ${SETUP_WARNINGS})
target_include_directories(e2e32_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e)
target_compile_definitions(e2e32_tests PRIVATE "FIXTURE_DIR=L\"${E2E32_FIXTURE_DIR_W}\""
                                               "SAMPLE_DIR=L\"${E2E32_SAMPLE_DIR_W}\"")
target_link_libraries(e2e32_tests PRIVATE GTest::gtest_main window_search user32 advapi32 shell32)
add_dependencies(e2e32_tests Setup run_and_wait)
set_target_properties(e2e32_tests PROPERTIES CROSSCOMPILING_EMULATOR
                      "env;${WINE32_ENVIRONMENT};sh;${CMAKE_SOURCE_DIR}/scripts/run_test_program.sh;${WINE32_LOADER}")

# One warm wineserver for the tier's prefix (created by scripts/test), stopped at its end.
set(WINE32_PREFIX_SCRIPT env ${WINE32_ENVIRONMENT} WINE=${WINE32_LOADER} sh ${CMAKE_SOURCE_DIR}/scripts/wine_prefix.sh)
add_test(NAME wine32_server_start COMMAND ${WINE32_PREFIX_SCRIPT} start $<TARGET_FILE:e2e32_tests>)
add_test(NAME wine32_server_stop COMMAND ${WINE32_PREFIX_SCRIPT} stop)
set_tests_properties(wine32_server_start PROPERTIES FIXTURES_SETUP WINE32 LABELS e2e32)
set_tests_properties(wine32_server_stop PROPERTIES FIXTURES_CLEANUP WINE32 LABELS e2e32)
gtest_discover_tests(e2e32_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
                     PROPERTIES TIMEOUT 600 LABELS e2e32 FIXTURES_REQUIRED WINE32)
