# pulsetap, stream build: module logic, Octave and MATLAB modules, tests, stream simulator
# and replay.
set(PULSETAP_STREAM_DIR ${CMAKE_SOURCE_DIR}/MATLAB_COMMON/Util)

module_sources(PULSETAP_STREAM MATLAB_COMMON/Util/pulsetap.sources)

add_library(pulsetap_stream_logic STATIC ${PULSETAP_STREAM_LOGIC})
target_include_directories(pulsetap_stream_logic PUBLIC ${PULSETAP_STREAM_DIR})
target_link_libraries(pulsetap_stream_logic PUBLIC matlabhost_headers mexutil syncudp_stream readerwriterqueue
                      boost_deps)

add_octave_module(pulsetap_stream_octave OUTPUT_NAME pulsetap OUTPUT_DIRECTORY ${MEX_OUTPUT_DIR}/stream
                  SOURCES ${PULSETAP_STREAM_ENTRY} LIBRARIES pulsetap_stream_logic)
add_hosted_module(pulsetap_stream_hosted SOURCES ${PULSETAP_STREAM_ENTRY} LIBRARIES pulsetap_stream_logic)

add_matlab_module(pulsetap_stream OUTPUT_NAME pulsetap OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/matlab/stream
                  SOURCES ${PULSETAP_STREAM_SOURCES}
                  INCLUDES ${PULSETAP_STREAM_DIR} ${CMAKE_SOURCE_DIR}/src ${READERWRITERQUEUE_INCLUDE_DIR}
                  DEFINITIONS ${MODULE_DEFINITIONS} ${MODULE_DEFINITIONS_stream}
                  LIBRARIES boost_deps)

# The simulated stream (also linked by tests to produce and check the same samples).
add_library(streamsim_pattern STATIC ${CMAKE_SOURCE_DIR}/tools/streamsim/StreamPattern.cpp
            ${CMAKE_SOURCE_DIR}/tools/streamsim/Pacing.cpp)
target_include_directories(streamsim_pattern PUBLIC ${CMAKE_SOURCE_DIR}/tools/streamsim)
target_link_libraries(streamsim_pattern PUBLIC radarsim_echoes)  # --echoes: radarsim's scene

add_executable(streamsim ${CMAKE_SOURCE_DIR}/tools/streamsim/streamsim_main.cpp)
target_link_libraries(streamsim PRIVATE streamsim_pattern netcheck)
add_executable(streamreplay ${CMAKE_SOURCE_DIR}/tools/streamsim/streamreplay_main.cpp)
target_link_libraries(streamreplay PRIVATE streamsim_pattern netcheck)
set_target_properties(streamsim streamreplay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

add_module_test(pulsetap_stream_tests
                SOURCES tests/stream/StreamFixture.cpp
                        tests/stream/zero_search_test.cpp
                        tests/stream/continuity_test.cpp
                        tests/stream/timeout_test.cpp
                        tests/stream/recording_test.cpp
                        tests/stream/lifecycle_test.cpp
                        tests/stream/last_cip_test.cpp
                        tests/stream/counters_test.cpp
                        tests/stream/hostile_traffic_test.cpp
                        tests/stream/position_test.cpp
                        tests/stream/backlog_test.cpp
                        tests/stream/quiet_test.cpp
                LIBRARIES pulsetap_stream_hosted streamsim_pattern)

# Each script listens on a fixed port of its own (SET_LISTENING_ADDR), locked by name.
add_octave_test(pulsetap_stream_octave_record_replay SCRIPT ${CMAKE_SOURCE_DIR}/tests/stream/stream_record_replay_test.m
                LOCK port23251)
add_octave_test(pulsetap_stream_octave_bad_input SCRIPT ${CMAKE_SOURCE_DIR}/tests/stream/stream_bad_input_test.m
                LOCK port23252)
add_octave_test(pulsetap_stream_octave_lifecycle SCRIPT ${CMAKE_SOURCE_DIR}/tests/stream/stream_lifecycle_test.m
                LOCK port23253)
# The error path of both builds through the Octave host: the packet build's fixed port and 23255.
if(TARGET pulsetap_packet_octave)
  add_octave_test(host_octave_error_path SCRIPT ${CMAKE_SOURCE_DIR}/tests/host/octave_error_path_test.m)
  if(TEST host_octave_error_path)
    set_tests_properties(host_octave_error_path PROPERTIES RESOURCE_LOCK "port13251;port23255")
  endif()
endif()
add_octave_test(pulsetap_stream_octave_fork SCRIPT ${CMAKE_SOURCE_DIR}/tests/stream/stream_fork_test.m
                LOCK port23254)
add_octave_test(pulsetap_stream_octave_started_child SCRIPT ${CMAKE_SOURCE_DIR}/tests/stream/stream_started_child_test.m
                LOCK port23259)
if(BUILD_OCTAVE_MODULES AND BUILD_TESTING)
  # A recording onto a file system that fills: a tmpfs of its own in a mount namespace.
  add_test(NAME pulsetap_stream_octave_full_disk
           COMMAND ${CMAKE_SOURCE_DIR}/tests/stream/full_disk_test.sh ${OCTAVE_CLI} ${CMAKE_BINARY_DIR})
  set_tests_properties(pulsetap_stream_octave_full_disk PROPERTIES TIMEOUT ${TEST_TIMEOUT} LABELS "octave"
                       RESOURCE_LOCK port23260 SKIP_REGULAR_EXPRESSION "SKIPPED:")
  sanitized_octave_test(pulsetap_stream_octave_full_disk)
endif()
if(BUILD_OCTAVE_MODULES)
  add_test(NAME pulsetap_stream_octave_interrupt
           COMMAND ${CMAKE_SOURCE_DIR}/tests/host/octave_interrupt_test.sh ${OCTAVE_CLI} ${CMAKE_BINARY_DIR} stream 23255)
  set_tests_properties(pulsetap_stream_octave_interrupt PROPERTIES TIMEOUT ${TEST_TIMEOUT} LABELS "octave"
                       RESOURCE_LOCK port23255)
  sanitized_octave_test(pulsetap_stream_octave_interrupt)
endif()

# ThreadSanitizer does not model standalone fences, and GCC's -Wtsan says so for every one
# Boost.Asio's scheduler inlines into the client's code (the module runs none of them: its
# socket work is synchronous).
if(SANITIZE STREQUAL "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(pulsetap_stream_logic PUBLIC -Wno-tsan)
endif()
