# Benchmarks: Windows programs built with the engine and run by hand, outside the tests.
add_executable(definition_bench bench/definition_bench.cpp)
target_compile_options(definition_bench PRIVATE ${SETUP_WARNINGS})
target_link_libraries(definition_bench PRIVATE setup_forms)
setup_sees_all(definition_bench)
target_link_options(definition_bench PRIVATE -municode)

add_executable(placement_bench bench/placement_bench.cpp)
target_compile_options(placement_bench PRIVATE ${SETUP_WARNINGS})
target_link_libraries(placement_bench PRIVATE setup_forms)
setup_sees_all(placement_bench)
target_link_options(placement_bench PRIVATE -municode)
target_link_libraries(placement_bench PRIVATE psapi)
# The payload takes its versioned executables from the test fixtures beside it when the tests are built; those
# targets are defined after this file, hence the deferred call.
function(placement_bench_fixtures)
  if(TARGET versioned_version_a AND TARGET versioned_version_b)
    add_dependencies(placement_bench versioned_version_a versioned_version_b)
  endif()
endfunction()
cmake_language(DEFER CALL placement_bench_fixtures)

# Process start to the first wizard screen, against an empty program that shows one window.
add_executable(wizard_bench bench/wizard_bench.cpp)
target_compile_options(wizard_bench PRIVATE ${SETUP_WARNINGS})
target_link_libraries(wizard_bench PRIVATE window_search)
target_link_options(wizard_bench PRIVATE -municode)
add_executable(empty_window WIN32 bench/empty_window.cpp)
target_compile_options(empty_window PRIVATE ${SETUP_WARNINGS})
target_link_options(empty_window PRIVATE -municode)

# The system's copy against read/write loops of several buffer sizes and against two copying threads.
add_executable(copy_routines_bench bench/copy_routines_bench.cpp)
target_compile_options(copy_routines_bench PRIVATE ${SETUP_WARNINGS})
target_link_options(copy_routines_bench PRIVATE -municode)
