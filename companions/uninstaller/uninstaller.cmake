# The product's uninstaller that Setup.exe carries as its resource 10/5: built by the same toolchain for the
# same architecture, static and stripped like the engine. It links the engine's layers, so it reads the
# uninstall definition with the engine's own file layer and grammar.
add_executable(KWBUninstaller WIN32
    ${CMAKE_CURRENT_LIST_DIR}/uninstaller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/removal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/restart_work.cpp
    ${CMAKE_CURRENT_LIST_DIR}/uninstaller.rc)
target_compile_options(KWBUninstaller PRIVATE ${SETUP_WARNINGS} $<$<CONFIG:Release>:-Os>)
target_link_options(KWBUninstaller PRIVATE -municode $<$<CONFIG:Release>:-s>)
target_link_libraries(KWBUninstaller PRIVATE setup_forms)
setup_sees_all(KWBUninstaller)
# It carries the permissions tool as its resource 10/7 and writes it out on "/GETSETACL".
add_dependencies(KWBUninstaller KWBSetAcl)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/uninstaller.rc PROPERTIES
    OBJECT_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/uninstaller.manifest;${CMAKE_CURRENT_LIST_DIR}/uninstaller_version.h;${CMAKE_SOURCE_DIR}/resources/language_table.txt;${PERMISSIONS_COMPANION}"
    INCLUDE_DIRECTORIES "${CMAKE_SOURCE_DIR}/resources;${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
# Where it lands, for the engine's resource script (found there through an include path).
set(UNINSTALLER_COMPANION_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set(UNINSTALLER_COMPANION ${UNINSTALLER_COMPANION_DIR}/KWBUninstaller.exe)
