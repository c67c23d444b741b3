# The demo's and examples' pieces: the radar simulator's synthetic echoes, the help texts
# placed beside the built modules, and tests that run every example against the simulators.

# Synthetic echoes (radarsim --echoes, cmake/targets/echoes.cmake); the tests check what an
# FFT over a CIP finds.
add_module_test(echo_samples_tests SOURCES tests/examples/echo_samples_test.cpp LIBRARIES radarsim_echoes)

# help pulsetap / help navwatch: a comment-only .m file beside each module. When both sit in
# one folder, MATLAB and Octave call the MEX file and show the .m file's help.
configure_file(${CMAKE_SOURCE_DIR}/mex/help/pulsetap.m ${MEX_OUTPUT_DIR}/packet/pulsetap.m COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/mex/help/stream/pulsetap.m ${MEX_OUTPUT_DIR}/stream/pulsetap.m COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/mex/help/navwatch.m ${MEX_OUTPUT_DIR}/navwatch.m COPYONLY)

# Each example against its simulator, with small counts. They need modules and simulators
# of several areas, so they exist only in a tree that builds all of them.
set(EXAMPLE_TEST_DIR ${CMAKE_SOURCE_DIR}/tests/examples)
function(add_example_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SCRIPT" "NEEDS;LOCKS" ${ARGN})
  foreach(target ${ARG_NEEDS})
    if(NOT TARGET ${target})
      return()
    endif()
  endforeach()
  add_test(NAME ${name} COMMAND ${EXAMPLE_TEST_DIR}/${ARG_SCRIPT} ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS "octave;examples" SKIP_RETURN_CODE 77)
  sanitized_octave_test(${name})
  if(ARG_LOCKS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_LOCKS}")
  endif()
endfunction()

if(BUILD_OCTAVE_MODULES)
  add_example_test(example_uas_acquisition_loop SCRIPT uas_acquisition_loop_test.sh
                   NEEDS pulsetap_packet_octave radarsim LOCKS port13251)
  add_example_test(example_weather_acquisition_loop SCRIPT weather_acquisition_loop_test.sh
                   NEEDS pulsetap_packet_octave radarsim LOCKS port13251)
  add_example_test(example_imu_monitor_loop SCRIPT imu_monitor_loop_test.sh
                   NEEDS navwatch_octave imusim LOCKS port55555)
  add_example_test(example_stream_recording SCRIPT stream_recording_test.sh
                   NEEDS pulsetap_stream_octave streamsim LOCKS port13251)
  add_example_test(example_demo_stream SCRIPT demo_stream_test.sh
                   NEEDS pulsetap_stream_octave streamsim LOCKS port13251)
  add_example_test(example_demo_main SCRIPT demo_main_test.sh
                   NEEDS pulsetap_packet_octave navwatch_octave radarsim imusim LOCKS "port13251;port55555")
  add_example_test(example_live_view SCRIPT live_view_test.sh
                   NEEDS pulsetap_packet_octave radarsim LOCKS port13251)
  add_example_test(example_try_script SCRIPT try_script_test.sh
                   NEEDS radarsim imusim LOCKS "port13251;port55555")
  add_example_test(example_help_examples SCRIPT help_examples_test.sh
                   NEEDS pulsetap_packet_octave pulsetap_stream_octave radarsim streamsim LOCKS port13251)
  add_example_test(example_help_texts SCRIPT help_texts_test.sh
                   NEEDS pulsetap_packet_octave pulsetap_stream_octave navwatch_octave)
endif()

# The same help texts beside the MATLAB builds, where MATLAB was found.
if(TARGET pulsetap_matlab)
  configure_file(${CMAKE_SOURCE_DIR}/mex/help/pulsetap.m ${CMAKE_BINARY_DIR}/matlab/packet/pulsetap.m COPYONLY)
endif()
if(TARGET pulsetap_stream_matlab)
  configure_file(${CMAKE_SOURCE_DIR}/mex/help/stream/pulsetap.m ${CMAKE_BINARY_DIR}/matlab/stream/pulsetap.m COPYONLY)
endif()
if(TARGET navwatch_matlab)
  configure_file(${CMAKE_SOURCE_DIR}/mex/help/navwatch.m ${CMAKE_BINARY_DIR}/matlab/navwatch.m COPYONLY)
endif()
