# The intermediary that elevation-free shortcuts start, carried by Setup.exe as its resource "INTERMEDIARY"/12:
# built by the same toolchain for the same architecture, static and stripped like the engine. It reaches the
# Task Scheduler through the engine's own task operations.
add_library(intermediary_core STATIC ${CMAKE_CURRENT_LIST_DIR}/intermediary_core.cpp)
target_compile_options(intermediary_core PRIVATE ${SETUP_WARNINGS})
target_link_libraries(intermediary_core PUBLIC setup_tasks)
setup_sees_all(intermediary_core)

add_executable(KWBIntermediary WIN32
    ${CMAKE_CURRENT_LIST_DIR}/intermediary.cpp
    ${CMAKE_CURRENT_LIST_DIR}/intermediary.rc)
target_compile_options(KWBIntermediary PRIVATE ${SETUP_WARNINGS} $<$<CONFIG:Release>:-Os>)
target_link_options(KWBIntermediary PRIVATE -municode $<$<CONFIG:Release>:-s>)
target_link_libraries(KWBIntermediary PRIVATE intermediary_core shell32 advapi32)
setup_sees_all(KWBIntermediary)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/intermediary.rc PROPERTIES
    OBJECT_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/intermediary.manifest")
set(INTERMEDIARY_COMPANION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/KWBIntermediary.exe)
