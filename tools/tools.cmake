# Small programs for product authors and for the project's scripts.
add_executable(run_and_wait tools/run_and_wait/run_and_wait.cpp)
target_compile_options(run_and_wait PRIVATE ${SETUP_WARNINGS})
target_link_options(run_and_wait PRIVATE -municode)

# Scrambles, unscrambles, checks (through the engine's own reader) and builds setup definitions into a copy
# of the engine.
add_executable(definition_tool tools/definition_tool/definition_tool.cpp tools/definition_tool/check.cpp
                               tools/definition_tool/definition_tool.rc)
set_source_files_properties(tools/definition_tool/definition_tool.rc PROPERTIES
    OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/resources/language_table.txt"
    INCLUDE_DIRECTORIES "${CMAKE_SOURCE_DIR}/resources")
target_compile_options(definition_tool PRIVATE ${SETUP_WARNINGS})
target_link_libraries(definition_tool PRIVATE setup_startup)
setup_sees_all(definition_tool)
target_link_options(definition_tool PRIVATE -municode)

# Holds a test prefix's services up while the tests run (started and ended by scripts/wine_prefix.sh).
add_executable(hold_wine tools/hold_wine/hold_wine.cpp)
target_compile_options(hold_wine PRIVATE ${SETUP_WARNINGS})
target_link_options(hold_wine PRIVATE -municode)

# Finds another process's forms by their controls: the e2e tests, the screenshot walker and the wizard benchmark.
add_library(window_search STATIC tools/window_search/window_search.cpp)
target_compile_options(window_search PRIVATE ${SETUP_WARNINGS})
target_include_directories(window_search PUBLIC ${CMAKE_SOURCE_DIR}/tools/window_search)
target_link_libraries(window_search PUBLIC user32)

# Walks the wizard through its screens and saves each as a PNG (scripts/screenshots).
add_executable(wizard_shots tools/wizard_shots/wizard_shots.cpp)
target_compile_options(wizard_shots PRIVATE ${SETUP_WARNINGS})
target_include_directories(wizard_shots PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(wizard_shots PRIVATE window_search)
target_link_options(wizard_shots PRIVATE -municode)
