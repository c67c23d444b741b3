# Wireshark dissectors (tools/wireshark): a capture test with tshark inside the private
# network namespace. The sender only needs the normal build: nothing in it runs threads.
if(SANITIZE STREQUAL "" AND BUILD_TESTING)
  add_executable(dissector_sender tests/wireshark/dissector_sender.cpp)
  target_link_libraries(dissector_sender PRIVATE netcheck)
  add_test(NAME wireshark_dissector
           COMMAND ${CMAKE_SOURCE_DIR}/tests/wireshark/dissector_test.sh
                   $<TARGET_FILE:dissector_sender> ${CMAKE_SOURCE_DIR}/tools/wireshark/korv_dissectors.lua)
  # Other tests listen on the modules' default ports; the capture must see only our frames.
  set_tests_properties(wireshark_dissector PROPERTIES TIMEOUT 180 LABELS "dissector"
                       SKIP_RETURN_CODE 77 RESOURCE_LOCK "port13251;port55555")
endif()
