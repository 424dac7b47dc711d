# The engine's layers: one static library per folder of src/, each declaring the layers it may use. A layer
# compiles against an include view that holds its own folder and the folders of the layers below it that it
# uses, directly or through them, and nothing else: an include of a higher layer's header does not build.
# Includes are written from src/ ("run/setup.h"); a "../" include would step around the view and is refused.

set(SETUP_LAYER_VIEWS ${CMAKE_BINARY_DIR}/layer_views)

file(GLOB_RECURSE _setup_all_sources ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h)
foreach(_file ${_setup_all_sources})
  file(STRINGS ${_file} _parent_includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
  if(_parent_includes)
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_file})
    message(FATAL_ERROR "${_rel}: include headers from src/ (\"layer/file.h\"), not through \"../\"")
  endif()
endforeach()

# setup_layer(<folder> [USES <folder>...] [LIBS <system library>...])
function(setup_layer folder)
  cmake_parse_arguments(L "" "" "USES;LIBS" ${ARGN})
  set(target setup_${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_compile_options(${target} PRIVATE ${SETUP_WARNINGS})

  # The folders this layer may see: its own and, transitively, those of the layers it uses.
  set(visible ${folder})
  foreach(used ${L_USES})
    if(NOT TARGET setup_${used})
      message(FATAL_ERROR "layer ${folder} uses ${used}, which is not declared below it")
    endif()
    get_target_property(used_visible setup_${used} SETUP_VISIBLE_FOLDERS)
    list(APPEND visible ${used_visible})
    target_link_libraries(${target} PUBLIC setup_${used})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_target_properties(${target} PROPERTIES SETUP_VISIBLE_FOLDERS "${visible}")

  set(view ${SETUP_LAYER_VIEWS}/${folder})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(seen ${visible})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${seen} ${view}/${seen} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${view})
  if(L_LIBS)
    target_link_libraries(${target} PUBLIC ${L_LIBS})
  endif()
endfunction()

# Programs and tests above every layer see the whole of src/.
function(setup_sees_all target)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
endfunction()

setup_layer(platform   LIBS shell32 advapi32 user32 ole32 oleaut32 uuid wbemuuid taskschd)
setup_layer(foundation USES platform)
setup_layer(run        USES foundation)
setup_layer(log        USES run)
setup_layer(language   USES run)
# The privilege contexts act in the run's account state and log their switches while an install runs.
setup_layer(privilege  USES log language)
setup_layer(definition USES privilege)
# Features, in their one declared order: each may use those before it.
setup_layer(processes  USES definition)
setup_layer(launch     USES definition processes)
setup_layer(tasks      USES definition)
setup_layer(sysconfig  USES definition launch)
setup_layer(uninstall  USES definition sysconfig)
# Files in use arrange their restart-time program through logon tasks.
setup_layer(engine     USES definition launch tasks sysconfig uninstall)
# Shortcuts make their folders through the engine's folder creation (recorded for the uninstaller) and the
# tasks behind elevation-free links through the task layer.
setup_layer(shortcuts  USES engine tasks)
# Prerequisites start their checkers and installers through the launcher and read file versions as the
# engine does.
setup_layer(prereq     USES definition launch engine)
# Upgrades compare versions and lend their store's undo to file placement's (through the run's context).
setup_layer(upgrade    USES engine launch uninstall)
# Patches keep their record in the product's folder (read with the upgrade's reader of an earlier version's
# record) and join the product's uninstall definition.
setup_layer(patch      USES definition uninstall upgrade)
setup_layer(pipeline   USES engine sysconfig uninstall launch processes tasks shortcuts prereq upgrade patch)
setup_layer(startup    USES pipeline)
setup_layer(forms      USES startup LIBS gdiplus shlwapi)
target_include_directories(setup_startup PRIVATE ${CMAKE_SOURCE_DIR}/resources)
