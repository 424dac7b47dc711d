# The permissions tool KWB-SetACL.exe, carried by the product's uninstaller as its resource 10/7 and written to
# the temporary folder on "/GETSETACL": built by the same toolchain for the same architecture, static and
# stripped like the engine. It works through the Windows security API alone, and takes from the platform layer
# only the limit on its library search.
add_library(permissions_core STATIC ${CMAKE_CURRENT_LIST_DIR}/acl_tool.cpp)
target_compile_options(permissions_core PRIVATE ${SETUP_WARNINGS})
target_link_libraries(permissions_core PUBLIC advapi32 shell32)

add_executable(KWBSetAcl WIN32 ${CMAKE_CURRENT_LIST_DIR}/permissions.cpp)
set_target_properties(KWBSetAcl PROPERTIES OUTPUT_NAME "KWB-SetACL")
target_compile_options(KWBSetAcl PRIVATE ${SETUP_WARNINGS} $<$<CONFIG:Release>:-Os>)
target_link_options(KWBSetAcl PRIVATE -municode $<$<CONFIG:Release>:-s>)
target_link_libraries(KWBSetAcl PRIVATE permissions_core setup_platform)
setup_sees_all(KWBSetAcl)
set(PERMISSIONS_COMPANION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/KWB-SetACL.exe)
