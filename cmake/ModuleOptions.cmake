# module_options(<list file>): reads how every module is compiled (cmake/module.options: one
# entry a line, "std N", "flag OPTION", "define NAME" or "define.<key> NAME", '#' starts a
# comment) and sets MODULE_CXX_STANDARD, MODULE_FLAGS, MODULE_DEFINITIONS (every module's)
# and MODULE_DEFINITIONS_<key> (one module's). scripts/module_build_options.m reads the same
# file for the MATLAB build, so both compile the same code.
function(module_options list)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${list})
  file(STRINGS ${CMAKE_SOURCE_DIR}/${list} lines)
  set(standard "")
  set(flags "")
  set(definitions "")
  set(keys "")
  foreach(line ${lines})
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([a-z.]+)[ \t]+([^ \t]+)$")
      message(FATAL_ERROR "${list}: not an entry: '${line}'")
    endif()
    set(kind ${CMAKE_MATCH_1})
    set(value ${CMAKE_MATCH_2})
    if(kind STREQUAL "std")
      set(standard ${value})
    elseif(kind STREQUAL "flag")
      list(APPEND flags ${value})
    elseif(kind STREQUAL "define")
      list(APPEND definitions ${value})
    elseif(kind MATCHES "^define\\.([a-z]+)$")
      list(APPEND keys ${CMAKE_MATCH_1})
      list(APPEND definitions_${CMAKE_MATCH_1} ${value})
    else()
      message(FATAL_ERROR "${list}: unknown kind '${kind}' in '${line}'")
    endif()
  endforeach()
  if(standard STREQUAL "")
    message(FATAL_ERROR "${list}: no 'std' entry")
  endif()
  set(MODULE_CXX_STANDARD ${standard} PARENT_SCOPE)
  set(MODULE_FLAGS ${flags} PARENT_SCOPE)
  set(MODULE_DEFINITIONS ${definitions} PARENT_SCOPE)
  list(REMOVE_DUPLICATES keys)
  foreach(key ${keys})
    set(MODULE_DEFINITIONS_${key} ${definitions_${key}} PARENT_SCOPE)
  endforeach()
endfunction()

module_options(cmake/module.options)

# module_options_record(<key> <target>): writes build/module_options/<key>.txt, what CMake
# compiles <target> (a module) with: its standard, options and definitions (its own and
# those of everything it links), and the sources of its list. A test compares it with what
# scripts/module_build_options.m reads for the MATLAB build.
function(module_options_record key target list_prefix)
  set(t ${target})
  set(sources "")
  foreach(src ${${list_prefix}_SOURCES})
    file(RELATIVE_PATH src ${CMAKE_SOURCE_DIR} ${src})
    list(APPEND sources ${src})
  endforeach()
  list(JOIN sources "\nsource " sources)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/module_options/${key}.txt CONTENT
       "std $<TARGET_PROPERTY:${t},CXX_STANDARD>
flag $<JOIN:$<TARGET_PROPERTY:${t},COMPILE_OPTIONS>,\nflag >
define $<JOIN:$<TARGET_PROPERTY:${t},COMPILE_DEFINITIONS>,\ndefine >
source ${sources}
")
endfunction()
