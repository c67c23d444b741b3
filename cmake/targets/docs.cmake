# Checks that read the tree as text, each with the cases that show it finds what it looks
# for: the documentation's links (every relative link and #anchor in README.md, docs/*.md
# and the pages of matlabhost/ and bench/ resolves) and the code's arrows (includes point
# module -> mexutil -> net -> base, the host layer on none of them; the bench scripts
# import without a circle). The files are the same in every tree, so only the normal tree
# runs them.
if(BUILD_TESTING AND SANITIZE STREQUAL "" AND NOT FUZZ)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  foreach(check IN ITEMS "docs_links;docs/check_links.py;${CMAKE_SOURCE_DIR}"
                         "docs_link_check_cases;docs/check_links_test.py;"
                         "layers_direction;layers/check_layers.py;${CMAKE_SOURCE_DIR}"
                         "layers_check_cases;layers/check_layers_test.py;")
    list(GET check 0 name)
    list(GET check 1 script)
    list(GET check 2 argument)
    add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/${script} ${argument})
  endforeach()
  set_tests_properties(docs_links docs_link_check_cases PROPERTIES LABELS "docs" TIMEOUT 60)
  set_tests_properties(layers_direction layers_check_cases PROPERTIES LABELS "unit" TIMEOUT 60)
endif()
