# Small programs for product authors and for the project's scripts.
add_executable(run_and_wait tools/run_and_wait/run_and_wait.cpp)
target_compile_options(run_and_wait PRIVATE ${SETUP_WARNINGS})
target_link_options(run_and_wait PRIVATE -municode)
