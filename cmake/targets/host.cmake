# Our MATLAB host layer, its Octave adapter and test harness, and shared test support.
add_library(matlabhost_headers INTERFACE)
target_include_directories(matlabhost_headers INTERFACE ${CMAKE_SOURCE_DIR}/matlabhost/include)

# Helpers every module uses (arguments, errors); they include "mex.hpp", so a MATLAB
# build finds MathWorks' headers there instead of ours.
add_library(mexutil INTERFACE)
target_include_directories(mexutil INTERFACE ${CMAKE_SOURCE_DIR}/src)

if(BUILD_OCTAVE_MODULES)
  add_library(matlabhost_octave STATIC matlabhost/octave/Gateway.cpp)
  # Octave's mexAdapter.hpp comes from matlabhost/octave/include; the API from matlabhost/include.
  target_include_directories(matlabhost_octave PUBLIC ${CMAKE_SOURCE_DIR}/matlabhost/octave/include
                             ${CMAKE_SOURCE_DIR}/matlabhost/include
                             SYSTEM PUBLIC ${OCTAVE_INCLUDE_DIR} ${OCTAVE_INCLUDE_PARENT})
  target_link_libraries(matlabhost_octave PUBLIC matlabhost_headers Boost::boost)
  set_target_properties(matlabhost_octave PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endif()

add_library(matlabhost_testing STATIC matlabhost/testing/ModuleHarness.cpp matlabhost/testing/ModuleCall.cpp)
# The test host's mexAdapter.hpp, for the one entry source of each program it runs.
target_include_directories(matlabhost_testing PUBLIC ${CMAKE_SOURCE_DIR}/matlabhost/testing/include)
target_link_libraries(matlabhost_testing PUBLIC matlabhost_headers)

add_library(netcheck STATIC tools/common/NetworkIsolation.cpp tools/common/UdpSender.cpp)
target_include_directories(netcheck PUBLIC ${CMAKE_SOURCE_DIR}/tools/common)
target_link_libraries(netcheck PUBLIC Threads::Threads)

if(BUILD_TESTING)
  add_library(testsupport STATIC tests/support/TestSupport.cpp)
  target_include_directories(testsupport PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(testsupport PUBLIC netcheck matlabhost_testing mexutil GTest::gtest)
endif()

# A tiny module that proves the host: it echoes its inputs and reports their classes.
add_octave_module(hostprobe_octave OUTPUT_NAME hostprobe OUTPUT_DIRECTORY ${MEX_OUTPUT_DIR}
                  SOURCES tests/host/hostprobe_mex.cpp LIBRARIES mexutil)

add_module_test(host_tests SOURCES tests/host/data_array_test.cpp tests/host/argument_test.cpp
                tests/host/harness_test.cpp tests/host/command_names_test.cpp
                tests/host/command_names_debug_macro.cpp tests/host/engine_test.cpp LIBRARIES mexutil)
if(TARGET host_tests)
  target_include_directories(host_tests PRIVATE ${CMAKE_SOURCE_DIR}/MATLAB_COMMON/Util)  # NavwatchCommands.hpp
endif()
set_source_files_properties(tests/host/command_names_debug_macro.cpp PROPERTIES COMPILE_DEFINITIONS DEBUG=1)
add_octave_test(host_octave_roundtrip SCRIPT ${CMAKE_SOURCE_DIR}/tests/host/octave_roundtrip_test.m)
add_octave_test(host_octave_conversion SCRIPT ${CMAKE_SOURCE_DIR}/tests/host/octave_conversion_test.m)
add_octave_test(host_octave_module_outputs SCRIPT ${CMAKE_SOURCE_DIR}/tests/host/octave_module_outputs_test.m)
# Every module's lines in a session's log: warnings, order, quiet. Its packet build listens
# on 13251 (unicast) and navwatch on 55555, the ports of those builds' own scripts.
add_octave_test(host_octave_messages SCRIPT ${CMAKE_SOURCE_DIR}/tests/host/octave_messages_test.m)
if(TEST host_octave_messages)
  set_tests_properties(host_octave_messages PROPERTIES RESOURCE_LOCK "port13251;port55555")
endif()
# The headers' structure: what fails to compile or link against MathWorks' headers fails here too.
if(BUILD_TESTING)
  add_test(NAME host_header_structure
           COMMAND ${CMAKE_SOURCE_DIR}/tests/host/header_structure_test.sh ${CMAKE_CXX_COMPILER} ${CMAKE_SOURCE_DIR})
  set_tests_properties(host_header_structure PROPERTIES LABELS unit TIMEOUT 120)
endif()
