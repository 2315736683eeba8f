# The module's version resource, made from the project version.
#
#   include(TidewellVersion)
#   tw_attach_version(<target>)
#
# attaches it to a module target: on Windows the resource script
# (VERSIONINFO, compiled by windres); on Linux a generated source that puts
# the same VS_VERSIONINFO block into the section ".tw_version", where
# tw::ReadFileVersionInfo finds it again. The block's strings are listed once,
# below; the resource script and the generator (support/version_gen.cpp,
# through the generated header tidewell_version_values.h) both take them from
# here.
include_guard(GLOBAL)

set(TW_SPECIAL_BUILD "" CACHE STRING "Text of the version resource's SpecialBuild entry; empty for a normal build")

if(NOT DEFINED PROJECT_VERSION_TWEAK OR PROJECT_VERSION_TWEAK STREQUAL "")
  set(PROJECT_VERSION_TWEAK 0)
endif()
set(TW_VERSION_COMMAS
  "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${PROJECT_VERSION_TWEAK}")
set(TW_VERSION_TEXT
  "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${PROJECT_VERSION_TWEAK}")
# US English, Unicode.
set(TW_VERSION_LANGUAGE 0x0409)
set(TW_VERSION_CODEPAGE 1200)
set(TW_VERSION_TRANSLATION_KEY 040904B0)
if(TW_SPECIAL_BUILD STREQUAL "")
  set(TW_VERSION_FILEFLAGS 0x0)
else()
  set(TW_VERSION_FILEFLAGS 0x20)  # VS_FF_SPECIALBUILD
endif()

# Name, text; in the order the resource lists them.
set(TW_VERSION_STRINGS
  "CompanyName" "Tidewell"
  "FileDescription" "Tidewell Bluetooth file system plug-in"
  "FileVersion" "${TW_VERSION_TEXT}"
  "InternalName" "tidewell"
  "OriginalFileName" "${TW_PLUGIN_FILE_NAME}"
  "ProductName" "Tidewell"
  "ProductVersion" "${TW_VERSION_TEXT}"
  "SpecialBuild" "${TW_SPECIAL_BUILD}")

set(_tw_rc_lines "")
set(_tw_cpp_lines "")
list(LENGTH TW_VERSION_STRINGS _tw_count)
math(EXPR _tw_last "${_tw_count} - 1")
foreach(_tw_i RANGE 0 ${_tw_last} 2)
  math(EXPR _tw_j "${_tw_i} + 1")
  list(GET TW_VERSION_STRINGS ${_tw_i} _tw_name)
  list(GET TW_VERSION_STRINGS ${_tw_j} _tw_text)
  # A resource script escapes backslashes and doubles quotes; C++ escapes both.
  string(REPLACE "\\" "\\\\" _tw_rc "${_tw_text}")
  string(REPLACE "\"" "\"\"" _tw_rc "${_tw_rc}")
  string(REPLACE "\\" "\\\\" _tw_cpp "${_tw_text}")
  string(REPLACE "\"" "\\\"" _tw_cpp "${_tw_cpp}")
  list(APPEND _tw_rc_lines "      VALUE \"${_tw_name}\", \"${_tw_rc}\"")
  list(APPEND _tw_cpp_lines "    {u\"${_tw_name}\", u\"${_tw_cpp}\"},")
endforeach()
list(JOIN _tw_rc_lines "\n" TW_VERSION_RC_STRINGS)
list(JOIN _tw_cpp_lines "\n" TW_VERSION_CPP_STRINGS)

set(TW_VERSION_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated CACHE INTERNAL "")
configure_file(${PROJECT_SOURCE_DIR}/resources/version.rc.in
  ${TW_VERSION_GENERATED_DIR}/tidewell_version.rc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/version_values.h.in
  ${TW_VERSION_GENERATED_DIR}/tidewell_version_values.h @ONLY)

# Gives <target> the module's version resource (see the top of this file).
function(tw_attach_version target)
  if(TW_WIN32)
    target_sources(${target} PRIVATE ${TW_VERSION_GENERATED_DIR}/tidewell_version.rc)
  else()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_section.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND tw_version_gen ${out}
      DEPENDS tw_version_gen
      COMMENT "Writing the version section of ${target}"
      VERBATIM)
    target_sources(${target} PRIVATE ${out})
  endif()
endfunction()
