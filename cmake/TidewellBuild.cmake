# Compiler settings shared by every target of our own.

set(TW_WIN32 OFF)
if(WIN32)
  set(TW_WIN32 ON)
endif()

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
