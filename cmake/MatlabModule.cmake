# add_matlab_module(<name> [OUTPUT_NAME <file name>] SOURCES ... LIBRARIES ... DEFINITIONS ...): a C++ MEX
# module (<name>.mexa64, or <file name>.mexa64) against MathWorks' own headers and libraries, when MATLAB
# is installed. OUTPUT_NAME lets two builds of one module (target <name>_matlab each) live in one tree.
if(BUILD_MATLAB_MODULES AND SANITIZE STREQUAL "")
  find_package(Matlab QUIET COMPONENTS MX_LIBRARY DATAARRAY_LIBRARY ENGINE_LIBRARY)
endif()

function(add_matlab_module name)
  if(NOT Matlab_FOUND)
    return()
  endif()
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY;OUTPUT_NAME" "SOURCES;LIBRARIES;INCLUDES;DEFINITIONS" ${ARGN})
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${name})
  endif()
  matlab_add_mex(NAME ${name}_matlab SRC ${ARG_SOURCES} OUTPUT_NAME ${ARG_OUTPUT_NAME}
                 LINK_TO ${Matlab_DATAARRAY_LIBRARY} ${Matlab_ENGINE_LIBRARY} ${ARG_LIBRARIES})
  target_include_directories(${name}_matlab PRIVATE ${ARG_INCLUDES})
  target_compile_definitions(${name}_matlab PRIVATE ${ARG_DEFINITIONS})
  set_target_properties(${name}_matlab PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
endfunction()
