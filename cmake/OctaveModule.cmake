# add_octave_module(<target> OUTPUT_NAME <name> OUTPUT_DIRECTORY <dir> SOURCES ... LIBRARIES ...)
# builds <dir>/<name>.mex the way mkoctfile --mex does: a shared object whose Octave
# symbols are resolved when Octave loads it.
if(BUILD_OCTAVE_MODULES)
  find_program(MKOCTFILE mkoctfile REQUIRED)
  find_program(OCTAVE_CLI octave-cli REQUIRED)
  execute_process(COMMAND ${MKOCTFILE} -p OCTINCLUDEDIR OUTPUT_VARIABLE OCTAVE_INCLUDE_DIR
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  get_filename_component(OCTAVE_INCLUDE_PARENT ${OCTAVE_INCLUDE_DIR} DIRECTORY)
endif()
set(MEX_OUTPUT_DIR ${CMAKE_BINARY_DIR}/mex)

function(add_octave_module target)
  if(NOT BUILD_OCTAVE_MODULES)
    return()
  endif()
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;OUTPUT_DIRECTORY" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE matlabhost_octave ${ARG_LIBRARIES})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".mex" OUTPUT_NAME ${ARG_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
endfunction()
