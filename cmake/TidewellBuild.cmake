# Compiler settings shared by every target of our own.

# TW_WIN32 is any Windows build; TW_WIN64 the 64-bit one of them.
set(TW_WIN32 OFF)
set(TW_WIN64 OFF)
if(WIN32)
  set(TW_WIN32 ON)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(TW_WIN64 ON)
  endif()
endif()

# The module's file name. A 64-bit Windows host loads only a plug-in of its
# own bitness, by the same name with the extension ".wfx64".
if(TW_WIN64)
  set(TW_PLUGIN_SUFFIX .wfx64)
else()
  set(TW_PLUGIN_SUFFIX .wfx)
endif()
set(TW_PLUGIN_FILE_NAME tidewell${TW_PLUGIN_SUFFIX})

if(TW_SANITIZE AND NOT TW_WIN32)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TW_TSAN AND NOT TW_WIN32)
  if(TW_SANITIZE)
    message(FATAL_ERROR "TW_TSAN and TW_SANITIZE cannot be combined: the sanitizers share one shadow memory")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(TW_WIN32)
  # The plug-in and every test must run on a machine with nothing but the
  # system DLLs: no libstdc++, libgcc or winpthread DLL beside them.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
endif()

# Warnings as errors, for our own code only (third-party code such as the
# GoogleTest sources built for Windows does not go through this).
function(tw_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    -Wno-missing-field-initializers
    # GCC 12 at -O2/-O3 reports overlapping copies inside libstdc++ for
    # literal + std::basic_string (GCC bug 105329): a false alarm.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
endfunction()

# A static library of our own: strict warnings, the source tree as include root.
function(tw_library name)
  add_library(${name} STATIC ${ARGN})
  tw_strict(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# Gives a Windows module <target> its exports from <def>, a .def file written
# for i686, where a __stdcall name carries its argument bytes (FsInitW@16)
# and each export names its plain alias. x64 has one calling convention and
# no decoration, so the 64-bit build exports the plain names straight from a
# copy without the decoration, its LIBRARY line naming the 64-bit file.
function(tw_module_def target def)
  if(NOT TW_WIN64)
    target_sources(${target} PRIVATE ${def})
    return()
  endif()
  get_filename_component(name ${def} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}64.def)
  file(STRINGS ${def} lines)
  set(text "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^( *)([A-Za-z0-9_]+)=([A-Za-z0-9_]+)@[0-9]+ *$")
      if(CMAKE_MATCH_2 STREQUAL CMAKE_MATCH_3)
        set(line "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
      else()  # one body under a second name
        set(line "${CMAKE_MATCH_1}${CMAKE_MATCH_2}=${CMAKE_MATCH_3}")
      endif()
    elseif(line MATCHES "^LIBRARY ([A-Za-z0-9_]+)\\.wfx *$")
      set(line "LIBRARY ${CMAKE_MATCH_1}${TW_PLUGIN_SUFFIX}")
    endif()
    string(APPEND text "${line}\n")
  endforeach()
  file(GENERATE OUTPUT ${out} CONTENT "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  target_sources(${target} PRIVATE ${out})
endfunction()
