# Helpers shared by the subsystem folders.

set(TAVRIN_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
# GCC 12 reports overlapping copies inside libstdc++'s string concatenation once it
# is inlined at -O3 (GCC bugs 105329, 105651): still shown, but it cannot fail a build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND TAVRIN_WARNINGS -Wno-error=restrict)
endif()

# tavrin_subsystem(<name> [DEPS <targets>...])
# One static library per folder under src/, named tavrin_<name>, built from every
# .cpp in the folder except main.cpp. Headers are included as "<name>/<file>.h".
function(tavrin_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(tavrin_${name} STATIC ${sources})
    target_include_directories(tavrin_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(tavrin_${name} PRIVATE ${TAVRIN_WARNINGS})
    target_link_libraries(tavrin_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(tavrin_${name} INTERFACE)
    target_include_directories(tavrin_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(tavrin_${name} INTERFACE ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY TAVRIN_SUBSYSTEMS tavrin_${name})
endfunction()

# tavrin_test_suite(<name> [DEPS <targets>...])
# One GoogleTest executable per folder under tests/, named <name>_tests.
function(tavrin_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources} ${PROJECT_SOURCE_DIR}/tests/support/env/test_environment.cpp)
  target_compile_options(${name}_tests PRIVATE ${TAVRIN_WARNINGS})
  # The test headers are parsed once for all suites.
  target_precompile_headers(${name}_tests REUSE_FROM tavrin_testsupport)
  # Only this file needs to know the folders.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/tests/support/env/test_environment.cpp
    TARGET_DIRECTORY ${name}_tests PROPERTIES
    COMPILE_DEFINITIONS "TAVRIN_TEST_BUILD_DIR=\"${PROJECT_BINARY_DIR}\";TAVRIN_TEST_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\""
    SKIP_PRECOMPILE_HEADERS ON)
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} tavrin_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST)
endfunction()
