# The documentation's links: every relative link and #anchor in README.md, docs/*.md and
# the pages of matlabhost/ and bench/ resolves, and the check itself finds each kind of
# broken link. The pages are the same in
# every tree, so only the normal tree runs it.
if(BUILD_TESTING AND SANITIZE STREQUAL "" AND NOT FUZZ)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME docs_links
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/docs/check_links.py ${CMAKE_SOURCE_DIR})
  add_test(NAME docs_link_check_cases
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/docs/check_links_test.py)
  set_tests_properties(docs_links docs_link_check_cases PROPERTIES LABELS "docs" TIMEOUT 60)
endif()
