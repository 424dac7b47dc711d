# Tests: GoogleTest built with the same toolchain, run under Wine through CTest.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL)
enable_testing()
include(GoogleTest)

# Windows form of a host path, as Wine's drive Z: shows it.
function(windows_path out unix_path)
  string(REPLACE "/" "\\\\" converted "${unix_path}")
  set(${out} "Z:${converted}" PARENT_SCOPE)
endfunction()
windows_path(FIXTURE_DIR_W "${CMAKE_SOURCE_DIR}/tests/fixtures")

# Helpers that unit and end-to-end tests share.
add_library(test_support_shared STATIC ${CMAKE_SOURCE_DIR}/tests/support/dacl_reading.cpp)
target_compile_options(test_support_shared PRIVATE ${SETUP_WARNINGS})
target_include_directories(test_support_shared PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(test_support_shared PUBLIC advapi32)

file(GLOB_RECURSE UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
add_executable(unit_tests ${UNIT_TEST_SOURCES})
target_compile_options(unit_tests PRIVATE ${SETUP_WARNINGS})
# Tests sit in one folder per layer; the fakes and helpers they share sit above them.
target_include_directories(unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
# The language tests read the shipped table from the source tree; only that file carries the path.
windows_path(LANGUAGE_TABLE_W "${CMAKE_SOURCE_DIR}/resources/language_table.txt")
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/unit/language/language_table_test.cpp PROPERTIES
                            COMPILE_DEFINITIONS "LANGUAGE_TABLE_FILE=L\"${LANGUAGE_TABLE_W}\"")
target_link_libraries(unit_tests PRIVATE setup_forms intermediary_core permissions_core test_support_shared GTest::gtest_main secur32)
# The permissions tests have the real uninstaller write the real permissions tool.
add_dependencies(unit_tests KWBUninstaller)
target_include_directories(unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/companions/intermediary
                                              ${CMAKE_SOURCE_DIR}/companions/permissions)
setup_sees_all(unit_tests)

file(GLOB E2E_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.cpp)
add_executable(e2e_tests ${E2E_TEST_SOURCES})
target_compile_options(e2e_tests PRIVATE ${SETUP_WARNINGS})
target_include_directories(e2e_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(e2e_tests PRIVATE "FIXTURE_DIR=L\"${FIXTURE_DIR_W}\"")
target_link_libraries(e2e_tests PRIVATE GTest::gtest_main window_search test_support_shared user32 advapi32 shell32 ole32 oleaut32 uuid taskschd)
add_dependencies(e2e_tests Setup definition_tool)

if(CMAKE_CROSSCOMPILING_EMULATOR)
  # The prefix is a build product, ready before CTest lists the tests through Wine.
  add_custom_target(wineprefix ALL
      COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${WINE_TEST_PREFIX} sh ${CMAKE_SOURCE_DIR}/scripts/wine_prefix.sh init
      COMMENT "Preparing the Wine prefix" VERBATIM)
  add_dependencies(unit_tests wineprefix)
  add_dependencies(e2e_tests wineprefix)
  add_dependencies(unit_tests hold_wine)

  add_test(NAME wine_server_start
           COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${WINE_TEST_PREFIX} sh ${CMAKE_SOURCE_DIR}/scripts/wine_prefix.sh start
                   $<TARGET_FILE:unit_tests> $<TARGET_FILE:hold_wine>)
  add_test(NAME wine_server_stop
           COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${WINE_TEST_PREFIX} sh ${CMAKE_SOURCE_DIR}/scripts/wine_prefix.sh stop)
  set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP WINE)
  set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP WINE)

  # The upgrade's removal tests start programs that take the uninstaller's mutex: they queue with the others.
  gtest_discover_tests(unit_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "-UpgradeRemoval*"
                       PROPERTIES TIMEOUT 300 LABELS unit FIXTURES_REQUIRED WINE)
  gtest_discover_tests(unit_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "UpgradeRemoval*"
                       PROPERTIES TIMEOUT 300 LABELS unit FIXTURES_REQUIRED WINE RESOURCE_LOCK uninstall_mutex)
  # The tests that start the product's uninstaller share its system-wide mutex "KWBUNINSTALL": they take turns.
  set(UNINSTALLER_TESTS "Uninstaller*:Upgrade*:Patch*")
  # The wizard's tests install one product with the same associations and clear its entry and keys before and
  # after: two at once would find each other's install or lose each other's keys.
  set(WIZARD_PRODUCT_TESTS "Wizard*:PassiveRun*:DiskSpace*")
  # The prerequisite tests install one product too: an entry left by one makes another's install find it.
  set(PREREQ_PRODUCT_TESTS "Prerequisite*:BypassChecks*:MissingRequirementDialog*:SystemRequirements*")
  gtest_discover_tests(e2e_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       TEST_FILTER "-${UNINSTALLER_TESTS}:${WIZARD_PRODUCT_TESTS}:${PREREQ_PRODUCT_TESTS}"
                       PROPERTIES TIMEOUT 300 LABELS e2e FIXTURES_REQUIRED WINE)
  gtest_discover_tests(e2e_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "${PREREQ_PRODUCT_TESTS}"
                       PROPERTIES TIMEOUT 300 LABELS e2e FIXTURES_REQUIRED WINE RESOURCE_LOCK prereq_product)
  gtest_discover_tests(e2e_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "${WIZARD_PRODUCT_TESTS}"
                       PROPERTIES TIMEOUT 300 LABELS e2e FIXTURES_REQUIRED WINE RESOURCE_LOCK wizard_product)
  gtest_discover_tests(e2e_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "${UNINSTALLER_TESTS}"
                       PROPERTIES TIMEOUT 300 LABELS e2e FIXTURES_REQUIRED WINE RESOURCE_LOCK uninstall_mutex)
endif()

# Small executables with chosen version resources (and one without), beside the tests that read them.
foreach(fixture version_a version_b none)
  set(fixture_sources ${CMAKE_SOURCE_DIR}/tests/fixtures/versioned/stub.c)
  if(NOT fixture STREQUAL "none")
    list(APPEND fixture_sources ${CMAKE_SOURCE_DIR}/tests/fixtures/versioned/${fixture}.rc)
  endif()
  add_executable(versioned_${fixture} ${fixture_sources})
  add_dependencies(unit_tests versioned_${fixture})
endforeach()

# A program whose built-in manifest asks for administrator rights, and a library with the same manifest that
# marks the process when it is loaded as code: reading a manifest must never load the file as code.
set(MANIFEST_FIXTURE_DIR ${CMAKE_SOURCE_DIR}/tests/fixtures/manifested)
add_executable(manifested_require_admin ${MANIFEST_FIXTURE_DIR}/app.c ${MANIFEST_FIXTURE_DIR}/require_admin.rc)
add_library(manifested_marker SHARED ${MANIFEST_FIXTURE_DIR}/marker.c ${MANIFEST_FIXTURE_DIR}/require_admin.rc)
set_target_properties(manifested_marker PROPERTIES PREFIX "")
set_source_files_properties(${MANIFEST_FIXTURE_DIR}/require_admin.rc PROPERTIES
    OBJECT_DEPENDS ${MANIFEST_FIXTURE_DIR}/require_admin.manifest)
add_dependencies(unit_tests manifested_require_admin manifested_marker)

# Self-registering libraries whose registration succeeds, fails, or is slow.
foreach(kind ok fail slow)
  add_library(regserver_${kind} SHARED ${CMAKE_SOURCE_DIR}/tests/fixtures/regserver/regserver.c)
  string(TOUPPER ${kind} kind_upper)
  target_compile_definitions(regserver_${kind} PRIVATE REGSERVER_${kind_upper})
  set_target_properties(regserver_${kind} PROPERTIES PREFIX "")
  add_dependencies(unit_tests regserver_${kind})
endforeach()
# A library that records its registration, in an older and a newer version: the one an install replaces while
# it is in use, and the one that takes its place at the restart.
foreach(age old new)
  if(age STREQUAL "old")
    set(version_rc ${CMAKE_SOURCE_DIR}/tests/fixtures/versioned/version_a.rc)
  else()
    set(version_rc ${CMAKE_SOURCE_DIR}/tests/fixtures/versioned/version_b.rc)
  endif()
  add_library(regserver_record_${age} SHARED ${CMAKE_SOURCE_DIR}/tests/fixtures/regserver/regserver.c ${version_rc})
  target_compile_definitions(regserver_record_${age} PRIVATE REGSERVER_RECORD)
  set_target_properties(regserver_record_${age} PROPERTIES PREFIX "")
  add_dependencies(e2e_tests regserver_record_${age})
endforeach()

# A library that marks where it was loaded as code, placed beside the engine under system libraries' names.
add_library(planted_library SHARED ${CMAKE_SOURCE_DIR}/tests/fixtures/planted/planted_library.c)
set_target_properties(planted_library PROPERTIES PREFIX "")
add_dependencies(e2e_tests planted_library)

# A recording library that imports a library of its own folder.
add_library(sibling_part SHARED ${CMAKE_SOURCE_DIR}/tests/fixtures/regserver/sibling_part.c)
set_target_properties(sibling_part PROPERTIES PREFIX "")
add_library(regserver_sibling SHARED ${CMAKE_SOURCE_DIR}/tests/fixtures/regserver/regserver.c)
target_compile_definitions(regserver_sibling PRIVATE REGSERVER_RECORD REGSERVER_SIBLING)
target_link_libraries(regserver_sibling PRIVATE sibling_part)
set_target_properties(regserver_sibling PROPERTIES PREFIX "")
add_dependencies(e2e_tests regserver_sibling sibling_part)

# A windowed program that writes its arguments and exit code beside itself and can wait or return a chosen
# code: the program the launcher's tests start, and the program that holds the install's files.
add_executable(launch_tool WIN32 ${CMAKE_SOURCE_DIR}/tests/fixtures/launch/tool.c)
target_link_options(launch_tool PRIVATE -municode)
add_dependencies(e2e_tests launch_tool)

# A windowed program that records its command line, for the programs the companions start.
add_executable(record_command_line WIN32 ${CMAKE_SOURCE_DIR}/tests/fixtures/recorder/recorder.c)
target_link_options(record_command_line PRIVATE -municode)
add_dependencies(e2e_tests record_command_line)

# A stand-in for a prerequisite's checker or installer: writes the checker's report file or the component's
# file, as its arguments ask.
add_executable(prereq_tool WIN32 ${CMAKE_SOURCE_DIR}/tests/fixtures/prereq/prereq_tool.c)
target_link_options(prereq_tool PRIVATE -municode)
add_dependencies(e2e_tests prereq_tool)
# An earlier version's uninstaller that fails, hangs behind a helper holding "KWBUNINSTALL", or deletes files
# it was meant to keep: the upgrade's tests put it in the old version's folder.
add_executable(old_uninstaller_double WIN32 ${CMAKE_SOURCE_DIR}/tests/fixtures/old_uninstaller/old_uninstaller.c)
target_link_options(old_uninstaller_double PRIVATE -municode)
add_dependencies(e2e_tests old_uninstaller_double)
add_dependencies(unit_tests old_uninstaller_double)
