# module_sources(<PREFIX> <list file>): reads a module's source list (one path from the
# repository root per line, '#' starts a comment, the entry source first) and sets
# <PREFIX>_SOURCES (all of them), <PREFIX>_ENTRY (the entry source) and <PREFIX>_LOGIC (the
# rest), as absolute paths. The same list feeds scripts/build_for_matlab.m and the Octave
# package's Makefile.
function(module_sources prefix list)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${list})
  file(STRINGS ${CMAKE_SOURCE_DIR}/${list} lines)
  set(sources "")
  foreach(line ${lines})
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(NOT line STREQUAL "")
      list(APPEND sources ${CMAKE_SOURCE_DIR}/${line})
    endif()
  endforeach()
  list(GET sources 0 entry)
  set(logic ${sources})
  list(REMOVE_AT logic 0)
  set(${prefix}_SOURCES ${sources} PARENT_SCOPE)
  set(${prefix}_ENTRY ${entry} PARENT_SCOPE)
  set(${prefix}_LOGIC ${logic} PARENT_SCOPE)
  set(${prefix}_LIST ${list} PARENT_SCOPE)
endfunction()

# add_hosted_module(<target> SOURCES <entry source> LIBRARIES <logic>): the module on the test
# host (matlabhost/testing): its entry source compiled against the test host's
# mexAdapter.hpp, as an object library, so a program that links it gets the module's own
# operator() and calls it through the harness as MATLAB would.
function(add_hosted_module target)
  if(NOT BUILD_TESTING)  # only tests, benchmarks and fuzz targets link it
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${target} OBJECT ${ARG_SOURCES})
  target_link_libraries(${target} PUBLIC ${ARG_LIBRARIES} matlabhost_testing)
endfunction()
