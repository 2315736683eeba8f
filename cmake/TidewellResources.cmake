# The module's dialog templates and icons as Windows resources.
#
#   include(TidewellResources)
#   tw_attach_resources(<target>)
#
# The dialog templates are written at build time from the tables in
# dialogs/templates.cpp by resources/dialog_rc_gen.cpp, a program for the
# build machine: the Linux build makes it as an ordinary target, the cross
# build compiles it with the build machine's own compiler. The icons are the
# committed .ico files of resources/.
include_guard(GLOBAL)

# Cached: the function below runs in the folders of other CMakeLists.txt too.
set(TW_RESOURCES_DIR ${PROJECT_SOURCE_DIR}/resources CACHE INTERNAL "")
set(TW_DIALOG_RC_GEN_SOURCES
  ${TW_RESOURCES_DIR}/dialog_rc_gen.cpp
  ${PROJECT_SOURCE_DIR}/dialogs/templates.cpp
  ${PROJECT_SOURCE_DIR}/platform/text.cpp
  CACHE INTERNAL "")

if(TW_WIN32)
  find_program(TW_BUILD_CXX NAMES c++ g++ clang++ REQUIRED
    DOC "The build machine's C++ compiler, for the programs run during the build")
endif()

function(tw_attach_resources target)
  if(NOT TW_WIN32)
    return()
  endif()
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/dialog_rc_gen)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_dialogs.rc)
  add_custom_command(OUTPUT ${gen}
    COMMAND ${TW_BUILD_CXX} -std=c++20 -O1 -Wall -Wextra -Werror -I${PROJECT_SOURCE_DIR}
            ${TW_DIALOG_RC_GEN_SOURCES} -o ${gen}
    DEPENDS ${TW_DIALOG_RC_GEN_SOURCES} ${PROJECT_SOURCE_DIR}/dialogs/templates.h
            ${PROJECT_SOURCE_DIR}/platform/ui/dialog_template.h ${PROJECT_SOURCE_DIR}/platform/text.h
            ${PROJECT_SOURCE_DIR}/platform/abi.h
    COMMENT "Building dialog_rc_gen for the build machine"
    VERBATIM)
  add_custom_command(OUTPUT ${rc}
    COMMAND ${gen} ${rc}
    DEPENDS ${gen}
    COMMENT "Writing the dialog resources of ${target}"
    VERBATIM)
  configure_file(${TW_RESOURCES_DIR}/icons.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}_icons.rc @ONLY)
  target_sources(${target} PRIVATE ${rc} ${CMAKE_CURRENT_BINARY_DIR}/${target}_icons.rc)
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${target}_icons.rc APPEND PROPERTY OBJECT_DEPENDS
    ${TW_RESOURCES_DIR}/tidewell.ico ${TW_RESOURCES_DIR}/device.ico ${TW_RESOURCES_DIR}/add_device.ico)
endfunction()

# On Linux the generator is built like any program of ours, so its code is
# held to the same warnings on both builds.
if(NOT TW_WIN32 AND NOT TARGET dialog_rc_gen)
  add_executable(dialog_rc_gen ${TW_DIALOG_RC_GEN_SOURCES})
  tw_strict(dialog_rc_gen)
  target_include_directories(dialog_rc_gen PRIVATE ${PROJECT_SOURCE_DIR})
endif()
