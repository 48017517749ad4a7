# Helpers shared by the subsystem folders.

set(TAVRIN_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
# GCC 12 reports overlapping copies inside libstdc++'s string concatenation once it
# is inlined at -O3 (GCC bugs 105329, 105651): still shown, but it cannot fail a build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND TAVRIN_WARNINGS -Wno-error=restrict)
endif()

# Unity builds: each TU parses nlohmann/json and much of the project, so
# batching files cuts the compile time several-fold. Off for a developer who
# wants one object per file (faster single-file rebuilds, clearer errors).
option(TAVRIN_UNITY "Compile each library and test suite in batches of files" ON)
set(TAVRIN_UNITY_BATCH 8 CACHE STRING "Files per unity batch")
if(TAVRIN_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Pimpl Impl types of one file sit in an anonymous namespace and are used by
  # another file's class in the same unity TU: harmless, GCC warns anyway.
  list(APPEND TAVRIN_WARNINGS -Wno-subobject-linkage)
endif()

# tavrin_unity(<target>) batches the target's sources when TAVRIN_UNITY is on.
function(tavrin_unity target)
  if(TAVRIN_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TAVRIN_UNITY_BATCH})
  endif()
endfunction()

# Clang: the standard library and JSON headers that nearly every batch of the
# libraries parses are parsed once, into one precompiled header the libraries
# and fuzz targets reuse (a reuse needs the same language options, so each of
# them compiles with -pthread as the header does). Left to GCC's own parsing:
# its precompiled headers refuse small flag differences.
option(TAVRIN_PCH "Precompile the common headers of the libraries (clang)" ON)
function(tavrin_use_common_pch target)
  if(NOT TAVRIN_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  if(NOT TARGET tavrin_common_pch)
    add_library(tavrin_common_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/common_pch.cpp)
    target_compile_options(tavrin_common_pch PRIVATE ${TAVRIN_WARNINGS} -pthread)
    target_precompile_headers(tavrin_common_pch PRIVATE
      <nlohmann/json.hpp>
      <algorithm> <array> <atomic> <cerrno> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstring>
      <deque> <filesystem> <fstream> <functional> <iostream> <limits> <map> <memory> <mutex>
      <optional> <set> <sstream> <string> <string_view> <system_error> <thread> <unordered_map>
      <utility> <vector>)
  endif()
  target_compile_options(${target} PRIVATE -pthread)
  target_precompile_headers(${target} REUSE_FROM tavrin_common_pch)
endfunction()

# tavrin_subsystem(<name> [DEPS <targets>...])
# One static library per folder under src/, named tavrin_<name>, built from every
# .cpp in the folder except the program entries (main.cpp, front_main.cpp).
# Headers are included as "<name>/<file>.h".
function(tavrin_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/(front_)?main\\.cpp$")
  if(sources)
    add_library(tavrin_${name} STATIC ${sources})
    target_include_directories(tavrin_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(tavrin_${name} PRIVATE ${TAVRIN_WARNINGS})
    target_link_libraries(tavrin_${name} PUBLIC ${ARG_DEPS})
    tavrin_unity(tavrin_${name})
    tavrin_use_common_pch(tavrin_${name})
  else()
    add_library(tavrin_${name} INTERFACE)
    target_include_directories(tavrin_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(tavrin_${name} INTERFACE ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY TAVRIN_SUBSYSTEMS tavrin_${name})
endfunction()

# tavrin_test_suite(<name> [DEPS <targets>...] [ALONE <gtest filter>])
# One GoogleTest executable per folder under tests/, named <name>_tests.
# ALONE names the tests that judge sound in real time: they run while no other
# test does, as a starved sound server drops and delays samples.
function(tavrin_test_suite name)
  cmake_parse_arguments(ARG "" "ALONE" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_compile_options(${name}_tests PRIVATE ${TAVRIN_WARNINGS})
  # The test headers are parsed once for all suites.
  target_precompile_headers(${name}_tests REUSE_FROM tavrin_testsupport)
  tavrin_unity(${name}_tests)
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} tavrin_test_environment tavrin_testsupport
    GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_ALONE)
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST TEST_FILTER "-${ARG_ALONE}")
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST TEST_FILTER "${ARG_ALONE}" PROPERTIES RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()
