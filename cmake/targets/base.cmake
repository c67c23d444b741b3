# Building blocks under src/base shared by the modules, tested on their own.
if(BUILD_TESTING)
  add_module_test(base_tests SOURCES tests/base/ready_block_queue_test.cpp tests/base/counted_queue_test.cpp
                                       tests/base/messages_test.cpp tests/base/give_up_line_test.cpp
                                       tests/base/page_touch_crew_test.cpp)
  target_include_directories(base_tests PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/matlabhost/include)
endif()
