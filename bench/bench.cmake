# Benchmarks: Windows programs built with the engine and run by hand, outside the tests.
add_executable(definition_bench bench/definition_bench.cpp)
target_compile_options(definition_bench PRIVATE ${SETUP_WARNINGS})
target_link_libraries(definition_bench PRIVATE setup_core)
target_link_options(definition_bench PRIVATE -municode)
