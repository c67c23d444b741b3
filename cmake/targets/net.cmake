# UDP::SyncClient in its three build profiles: each module's own definitions (cmake/module.options).
add_library(syncudp_packet INTERFACE)
target_include_directories(syncudp_packet INTERFACE ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(syncudp_packet INTERFACE ${MODULE_DEFINITIONS_packet})
target_link_libraries(syncudp_packet INTERFACE boost_deps)

add_library(syncudp_stream INTERFACE)
target_include_directories(syncudp_stream INTERFACE ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(syncudp_stream INTERFACE ${MODULE_DEFINITIONS_stream})
target_link_libraries(syncudp_stream INTERFACE boost_deps)

add_library(syncudp_navwatch INTERFACE)
target_include_directories(syncudp_navwatch INTERFACE ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(syncudp_navwatch INTERFACE ${MODULE_DEFINITIONS_navwatch})
target_link_libraries(syncudp_navwatch INTERFACE boost_deps)

# Every profile are tested in one binary through UDP::BasicSyncClient<Profile>.
if(BUILD_TESTING)
  add_module_test(syncudp_tests SOURCES tests/net/syncudp_test.cpp LIBRARIES boost_deps matlabhost_testing)
  target_include_directories(syncudp_tests PRIVATE ${CMAKE_SOURCE_DIR}/src)
  add_module_test(receive_loop_tests SOURCES tests/net/receive_loop_test.cpp LIBRARIES boost_deps)
  target_include_directories(receive_loop_tests PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/matlabhost/include)
  add_module_test(worker_tests SOURCES tests/net/worker_test.cpp LIBRARIES boost_deps)
  target_include_directories(worker_tests PRIVATE ${CMAKE_SOURCE_DIR}/src)
  add_module_test(kernel_drops_tests SOURCES tests/net/kernel_drops_test.cpp LIBRARIES matlabhost_testing netcheck)
  target_include_directories(kernel_drops_tests PRIVATE ${CMAKE_SOURCE_DIR}/src)
endif()
