# GoogleTest for both builds and the helper that declares one test program.
#
# Linux uses Debian's libgtest-dev. The Windows build compiles GoogleTest from
# Debian's sources (package googletest) with the cross compiler, and runs every
# test program through wine in a prefix of its own that a fixture makes fresh
# for each ctest run.

enable_testing()

if(TW_WIN32)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(TW_GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest sources")
  add_subdirectory(${TW_GTEST_SRC} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
  set(TW_GTEST_LIBS GTest::gtest GTest::gmock)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gmock ALIAS gmock)
  endif()

  set(TW_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  # Each build has a prefix of its own bitness: 32-bit wine for the 32-bit
  # build, 64-bit wine for the 64-bit one.
  if(TW_WIN64)
    set(TW_WINEARCH win64)
  else()
    set(TW_WINEARCH win32)
  endif()
  set(TW_TEST_ENV
    WINEPREFIX=${TW_WINEPREFIX} WINEARCH=${TW_WINEARCH} WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml=")
  add_test(NAME wine.prefix.start
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-prefix.sh start ${TW_WINEPREFIX})
  add_test(NAME wine.prefix.stop
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-prefix.sh stop ${TW_WINEPREFIX})
  set_tests_properties(wine.prefix.start PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${TW_TEST_ENV}")
  set_tests_properties(wine.prefix.stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${TW_TEST_ENV}")
else()
  find_package(GTest REQUIRED)
  set(TW_GTEST_LIBS GTest::gtest GTest::gmock)
  set(TW_TEST_ENV "")
endif()

# How test code itself is compiled. Most of the build's time goes into the
# test files (GoogleTest's macros are heavy), so their own code is built the
# cheap way while the code they test keeps the build's settings: no
# optimisation for the test files of an optimised build, and no UBSan on them in
# the sanitised build (ASan stays). GoogleTest's headers are precompiled once
# by tw_test_main and reused; GCC takes them only where they were made with
# the same code model, hence no -fPIC/-fPIE (a test program needs neither).
function(tw_test_code target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  if(CMAKE_BUILD_TYPE STREQUAL "Release" OR CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(TW_SANITIZE AND NOT TW_WIN32)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()

function(tw_test_pch target)
  tw_test_code(${target})
  target_precompile_headers(${target} REUSE_FROM tw_test_main)
endfunction()

# tw_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <s>]
#         [SPLIT <test-name> <gtest-filter> ...])
# One test program with its own main (gtest_main) registered as one ctest
# test, or, with SPLIT, as one ctest test per gtest filter (the rest of the
# program's tests form the test <name>), so that slow groups run in parallel.
function(tw_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;SPLIT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  tw_strict(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ${TW_GTEST_LIBS} tw_test_main)
  tw_test_pch(${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(tests "")
  set(rest "")
  while(T_SPLIT)
    list(POP_FRONT T_SPLIT test_name filter)
    add_test(NAME ${test_name} COMMAND ${T_NAME} --gtest_filter=${filter})
    list(APPEND tests ${test_name})
    if(rest)
      string(APPEND rest ":")
    endif()
    string(APPEND rest "${filter}")
  endwhile()
  if(rest)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_filter=-${rest})
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  list(APPEND tests ${T_NAME})
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(TW_WIN32)
    set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${TW_TEST_ENV}")
  endif()
endfunction()
