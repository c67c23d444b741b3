# pulsetap, packet build: radar packets, packet collector, module, radar simulator, tests.

module_sources(PULSETAP_PACKET src/korv_mex/pulsetap.sources)

# The module logic (every source but the entry source), linked by each host's module.
add_library(pulsetap_packet_logic STATIC ${PULSETAP_PACKET_LOGIC})
target_include_directories(pulsetap_packet_logic PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(pulsetap_packet_logic PUBLIC matlabhost_headers mexutil syncudp_packet readerwriterqueue)

add_octave_module(pulsetap_packet_octave OUTPUT_NAME pulsetap OUTPUT_DIRECTORY ${MEX_OUTPUT_DIR}/packet
                  SOURCES ${PULSETAP_PACKET_ENTRY} LIBRARIES pulsetap_packet_logic)
# The module on the test host: its entry source against the test host's adapter. Tests,
# benchmarks and fuzz targets link it and call the module through its own operator().
add_hosted_module(pulsetap_packet_hosted SOURCES ${PULSETAP_PACKET_ENTRY} LIBRARIES pulsetap_packet_logic)

add_matlab_module(pulsetap OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/matlab/packet
                  SOURCES ${PULSETAP_PACKET_SOURCES}
                  INCLUDES ${CMAKE_SOURCE_DIR}/src ${READERWRITERQUEUE_INCLUDE_DIR}
                  DEFINITIONS ${MODULE_DEFINITIONS} ${MODULE_DEFINITIONS_packet}
                  LIBRARIES Boost::system Threads::Threads)

# Radar simulator: the packet generator (tests link it) and the radarsim command. The
# synthetic echoes of --echoes are radarsim_echoes (cmake/targets/echoes.cmake).
add_library(radarsim_generator STATIC tools/radarsim/RadarPacketGenerator.cpp)
target_include_directories(radarsim_generator PUBLIC ${CMAKE_SOURCE_DIR}/tools/radarsim ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(radarsim_generator PUBLIC radarsim_echoes)
# radarsim --replay reads capture files with libpcap (Debian: libpcap-dev).
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCAP REQUIRED IMPORTED_TARGET libpcap)
add_library(radarsim_replay STATIC tools/radarsim/CaptureFile.cpp tools/radarsim/IpFragments.cpp
            tools/radarsim/UdpFrames.cpp tools/radarsim/CaptureReplay.cpp)
target_include_directories(radarsim_replay PUBLIC ${CMAKE_SOURCE_DIR}/tools/radarsim)
target_link_libraries(radarsim_replay PUBLIC PkgConfig::PCAP)
add_module_test(radarsim_replay_tests SOURCES tests/tools/capture_replay_test.cpp LIBRARIES radarsim_replay
                LABELS tools)
# radarsim --fragment-mtu: IP fragments built here, through a raw socket.
add_library(radarsim_fragmenting STATIC tools/radarsim/FragmentingSender.cpp)
target_include_directories(radarsim_fragmenting PUBLIC ${CMAKE_SOURCE_DIR}/tools/radarsim)
target_link_libraries(radarsim_fragmenting PUBLIC netcheck)
add_module_test(radarsim_fragmenting_tests SOURCES tests/tools/fragmenting_sender_test.cpp
                LIBRARIES radarsim_fragmenting radarsim_replay LABELS tools)
add_executable(radarsim tools/radarsim/radarsim_main.cpp)
target_link_libraries(radarsim PRIVATE radarsim_generator radarsim_replay radarsim_fragmenting netcheck)
set_target_properties(radarsim PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

add_module_test(pulsetap_packet_tests
                SOURCES tests/packet/PacketTestSupport.cpp tests/packet/records_test.cpp
                        tests/packet/collector_test.cpp tests/packet/uas_test.cpp tests/packet/weather_test.cpp
                        tests/packet/lifecycle_test.cpp tests/packet/counters_test.cpp
                        tests/packet/hostile_traffic_test.cpp
                        tests/packet/giveup_test.cpp tests/packet/backlog_test.cpp
                        tests/packet/skip_to_live_test.cpp
                        tests/packet/quiet_test.cpp tests/packet/kept_samples_test.cpp tests/packet/assembly_test.cpp
                        tests/packet/last_cip_test.cpp
                LIBRARIES pulsetap_packet_hosted radarsim_generator netcheck
                LABELS packet)

if(BUILD_OCTAVE_MODULES)
  add_octave_test(pulsetap_packet_octave_session SCRIPT ${CMAKE_SOURCE_DIR}/tests/packet/octave_session_test.m
                  LOCK port13251)
  add_octave_test(pulsetap_packet_octave_bad_input SCRIPT ${CMAKE_SOURCE_DIR}/tests/packet/octave_bad_input_test.m
                  LOCK port13251)
  add_octave_test(pulsetap_packet_octave_names_skip SCRIPT ${CMAKE_SOURCE_DIR}/tests/packet/octave_names_skip_test.m
                  LOCK port13251)
  add_octave_test(pulsetap_packet_octave_unload SCRIPT ${CMAKE_SOURCE_DIR}/tests/packet/octave_unload_test.m
                  LOCK port13251)
  add_octave_test(pulsetap_packet_octave_fork SCRIPT ${CMAKE_SOURCE_DIR}/tests/packet/packet_fork_test.m
                  LOCK port13251)
  if(TEST pulsetap_packet_octave_fork)
    set_tests_properties(pulsetap_packet_octave_fork PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
  endif()
  add_octave_test(pulsetap_packet_octave_started_child
                  SCRIPT ${CMAKE_SOURCE_DIR}/tests/packet/packet_started_child_test.m LOCK port13251)
  add_test(NAME pulsetap_packet_octave_interrupt
           COMMAND ${CMAKE_SOURCE_DIR}/tests/host/octave_interrupt_test.sh ${OCTAVE_CLI} ${CMAKE_BINARY_DIR} packet 13251)
  set_tests_properties(pulsetap_packet_octave_interrupt PROPERTIES TIMEOUT ${TEST_TIMEOUT} LABELS "octave"
                       RESOURCE_LOCK port13251)
  sanitized_octave_test(pulsetap_packet_octave_interrupt)
  # glibc's allocator as Octave meets it: a sanitizer brings an allocator of its own.
  if(SANITIZE STREQUAL "")
    add_test(NAME pulsetap_packet_octave_allocator
             COMMAND ${CMAKE_SOURCE_DIR}/tests/packet/allocator_test.sh ${OCTAVE_CLI} ${CMAKE_BINARY_DIR})
    set_tests_properties(pulsetap_packet_octave_allocator PROPERTIES TIMEOUT ${TEST_TIMEOUT} LABELS "octave"
                         SKIP_REGULAR_EXPRESSION "SKIPPED:")
  endif()
  add_dependencies(pulsetap_packet_octave radarsim)
  # radarsim --replay of tcpdump's captures of radarsim, into the module; a namespace of its own.
  if(BUILD_TESTING)
    add_test(NAME radarsim_replay_roundtrip
             COMMAND ${CMAKE_SOURCE_DIR}/tests/tools/replay_roundtrip_test.sh ${CMAKE_BINARY_DIR} ${OCTAVE_CLI})
    set_tests_properties(radarsim_replay_roundtrip PROPERTIES TIMEOUT ${TEST_TIMEOUT} LABELS "octave;tools"
                         SKIP_RETURN_CODE 77)
    sanitized_octave_test(radarsim_replay_roundtrip)
    # Where packets go on a path of IP fragments: a veth pair between two namespaces of its own,
    # radarsim --fragment-mtu leaving fragments out, the module's DEBUG and STOP accounting.
    find_package(Python3 COMPONENTS Interpreter)
    if(Python3_Interpreter_FOUND)
      add_test(NAME pulsetap_packet_reassembly_accounting
               COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/reassembly_test.py
                       --build ${CMAKE_BINARY_DIR} --octave ${OCTAVE_CLI})
      set_tests_properties(pulsetap_packet_reassembly_accounting PROPERTIES TIMEOUT ${TEST_TIMEOUT}
                           LABELS "octave;tools" SKIP_RETURN_CODE 77)
      sanitized_octave_test(pulsetap_packet_reassembly_accounting)
    endif()
  endif()
endif()

# GCC's ThreadSanitizer does not model the fences inside readerwriterqueue and Asio and says
# so at every include; a slot's hand-over is also published by the counted queue's own atomic
# count, which it does model.
if(SANITIZE STREQUAL "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  foreach(t pulsetap_packet_logic pulsetap_packet_hosted pulsetap_packet_tests radarsim_generator radarsim radarsim_echoes radarsim_replay)
    if(TARGET ${t})  # no pulsetap_packet_tests without BUILD_TESTING
      target_compile_options(${t} PRIVATE -Wno-tsan)
    endif()
  endforeach()
endif()
