include(GoogleTest)
# Sanitized code runs several times slower, and more so on a machine of two cores.
if(SANITIZE STREQUAL "")
  set(TEST_TIMEOUT 300)
else()
  set(TEST_TIMEOUT 900)
endif()

# add_module_test(<target> SOURCES ... LIBRARIES ...): a GoogleTest binary whose cases
# ctest runs one process each, so that cases which wait run side by side.
function(add_module_test target)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE testsupport GTest::gtest GTest::gtest_main ${ARG_LIBRARIES})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${TEST_TIMEOUT} LABELS "unit;${ARG_LABELS}")
endfunction()

# sanitized_octave_test(<test>): a test that runs octave-cli with this tree's modules gets
# the sanitizer runtime they need (SANITIZER_RUNTIME, which scripts/octave-example.sh
# preloads); nothing in a tree without sanitizers.
function(sanitized_octave_test name)
  if(SANITIZER_RUNTIME)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "SANITIZER_RUNTIME=${SANITIZER_RUNTIME}")
  endif()
endfunction()

# add_octave_test(<name> SCRIPT <file.m> [LOCK <resource>]): runs an Octave script with
# build/mex and the test's folder on the path; the script fails by raising an error, and
# skips (a ctest skip, never a pass) by printing a line that starts with "SKIPPED:".
function(add_octave_test name)
  if(NOT BUILD_OCTAVE_MODULES OR NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SCRIPT;LOCK" "DEPENDS" ${ARGN})
  add_test(NAME ${name}
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/octave-test.sh ${OCTAVE_CLI} ${CMAKE_BINARY_DIR} ${ARG_SCRIPT})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${TEST_TIMEOUT} LABELS "octave"
                       SKIP_REGULAR_EXPRESSION "SKIPPED:")
  sanitized_octave_test(${name})
  if(ARG_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${ARG_LOCK})
  endif()
endfunction()
