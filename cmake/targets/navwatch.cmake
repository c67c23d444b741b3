# navwatch: the IMU record, the module (logic library, Octave and MATLAB builds), the IMU
# simulator and the tests.

# imuData: the one header the module and the simulator share.
add_library(navwatch_record INTERFACE)
target_include_directories(navwatch_record INTERFACE ${CMAKE_SOURCE_DIR}/MATLAB_COMMON/Util)

module_sources(NAVWATCH MATLAB_COMMON/Util/navwatch.sources)

# The module's logic (every source but the entry source), built on our host layer.
add_library(navwatch_logic STATIC ${NAVWATCH_LOGIC})
target_link_libraries(navwatch_logic PUBLIC navwatch_record syncudp_navwatch mexutil matlabhost_headers boost_deps)

add_octave_module(navwatch_octave OUTPUT_NAME navwatch OUTPUT_DIRECTORY ${MEX_OUTPUT_DIR}
                  SOURCES ${NAVWATCH_ENTRY} LIBRARIES navwatch_logic)
add_hosted_module(navwatch_hosted SOURCES ${NAVWATCH_ENTRY} LIBRARIES navwatch_logic)

# Against MathWorks' headers: the sources again, without our host layer on the path.
add_matlab_module(navwatch OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/matlab
                  SOURCES ${NAVWATCH_SOURCES}
                  INCLUDES ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/MATLAB_COMMON/Util
                  DEFINITIONS ${MODULE_DEFINITIONS} ${MODULE_DEFINITIONS_navwatch} LIBRARIES boost_deps)

# The IMU simulator: its records as a library (tests produce and check the same data).
add_library(imusim_records STATIC tools/imusim/ImuRecords.cpp)
target_include_directories(imusim_records PUBLIC ${CMAKE_SOURCE_DIR}/tools/imusim)
target_link_libraries(imusim_records PUBLIC navwatch_record)

add_executable(imusim tools/imusim/imusim_main.cpp)
target_link_libraries(imusim PRIVATE imusim_records netcheck)
set_target_properties(imusim PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

add_module_test(navwatch_tests SOURCES tests/navwatch/navwatch_test.cpp
                LIBRARIES navwatch_hosted imusim_records netcheck)

if(BUILD_TESTING)
  add_module_test(imusim_tests SOURCES tests/navwatch/imusim_test.cpp
                  LIBRARIES imusim_records syncudp_navwatch netcheck)
  target_compile_definitions(imusim_tests PRIVATE IMUSIM_PATH="$<TARGET_FILE:imusim>")
  add_dependencies(imusim_tests imusim)
endif()

# navwatch's port is fixed at 55555, so the session script holds that port's lock.
add_octave_test(navwatch_octave_session SCRIPT ${CMAKE_SOURCE_DIR}/tests/navwatch/navwatch_session_test.m
                LOCK port55555)
if(TEST navwatch_octave_session)
  set_tests_properties(navwatch_octave_session PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
endif()

# A few lifecycle cycles (make soak runs a hundred), the bad-input table and forks of the
# host, a child started with system() while listening; all use 55555.
foreach(script navwatch_lifecycle navwatch_bad_input navwatch_fork navwatch_started_child)
  add_octave_test(${script} SCRIPT ${CMAKE_SOURCE_DIR}/tests/navwatch/${script}_test.m LOCK port55555)
  if(TEST ${script})
    set_tests_properties(${script} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
  endif()
endforeach()

# A host with two network cards (namespaces of the test's own, so no port lock): the three
# modules and their simulators, SET_INTERFACE and the card each START joins on.
if(BUILD_OCTAVE_MODULES AND BUILD_TESTING AND TARGET pulsetap_packet_octave AND TARGET pulsetap_stream_octave)
  add_test(NAME modules_two_cards
           COMMAND ${CMAKE_SOURCE_DIR}/tests/net/two_cards_test.sh ${CMAKE_BINARY_DIR} ${OCTAVE_CLI})
  set_tests_properties(modules_two_cards PROPERTIES TIMEOUT ${TEST_TIMEOUT} LABELS "octave"
                       SKIP_REGULAR_EXPRESSION "SKIPPED:")
  sanitized_octave_test(modules_two_cards)
endif()
