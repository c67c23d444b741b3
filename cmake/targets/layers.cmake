# The arrows of the code point one way: module -> mexutil -> net -> base, the host layer
# built on none of them, and the bench scripts' imports without a circle; and the check
# itself finds each kind of wrong arrow. The sources are the same in every tree, so only
# the normal tree runs it.
if(BUILD_TESTING AND SANITIZE STREQUAL "" AND NOT FUZZ)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME layers_direction
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/layers/check_layers.py ${CMAKE_SOURCE_DIR})
  add_test(NAME layers_check_cases
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/layers/check_layers_test.py)
  set_tests_properties(layers_direction layers_check_cases PROPERTIES LABELS "unit" TIMEOUT 60)
endif()
