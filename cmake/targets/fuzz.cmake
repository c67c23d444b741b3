# libFuzzer targets. Built only in a tree configured with clang and -DFUZZ=ON, where every
# library is compiled for fuzzing (cmake/Sanitizers.cmake). Each target gets a ctest test
# (label "fuzz") that runs it briefly over a copy of its corpus, and a manifest line that
# scripts/fuzz.sh reads for its longer runs.
if(NOT FUZZ)
  return()
endif()

add_custom_target(fuzz_targets)
set(FUZZ_SMOKE_RUNS 20000)
set(FUZZ_SMOKE_SECONDS 20)

# add_fuzz_target(<name> SOURCES ... LIBRARIES ... CORPUS <dir> [ISOLATED])
# ISOLATED: the target sends or joins multicast, so it must run inside run-isolated.sh.
function(add_fuzz_target name)
  cmake_parse_arguments(ARG "ISOLATED" "CORPUS" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzz_targets ${name})
  set(isolated 0)
  if(ARG_ISOLATED)
    set(isolated 1)
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-fuzz-target.sh $<TARGET_FILE:${name}> ${ARG_CORPUS}
                   ${FUZZ_SMOKE_SECONDS} ${FUZZ_SMOKE_RUNS})
  set_tests_properties(${name} PROPERTIES LABELS "fuzz" TIMEOUT 120)
  # name, binary, corpus, whether it needs the private network namespace
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/${name}.target
       CONTENT "${name}\t$<TARGET_FILE:${name}>\t${ARG_CORPUS}\t${isolated}\n")
endfunction()

# One call per target.
if(TARGET navwatch_logic)
  add_fuzz_target(navwatch_record_fuzz SOURCES fuzz/navwatch_record_fuzz.cpp
                  LIBRARIES navwatch_logic CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/navwatch_record)
endif()
# The Octave host's text decoding (header only: no Octave library needed).
add_fuzz_target(octave_text_fuzz SOURCES fuzz/octave_text_fuzz.cpp LIBRARIES matlabhost_headers
                CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/octave_text)
# The packet build's and the stream build's targets go here, each behind if(TARGET ...).
if(TARGET pulsetap_packet_logic)
  # The assembly is header-only (src/korv_mex/packetassembly.hpp): the library gives its
  # include paths, no host and no module.
  add_fuzz_target(packet_assembly_fuzz SOURCES fuzz/packet_assembly_fuzz.cpp
                  LIBRARIES pulsetap_packet_logic
                  CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/packet_assembly)
  # The assembly's coverage without the standard library's.
  target_compile_options(packet_assembly_fuzz PRIVATE
                         -fsanitize-coverage-ignorelist=${CMAKE_SOURCE_DIR}/fuzz/stdlib_coverage_ignorelist.txt)
endif()
if(TARGET pulsetap_stream_logic)
  add_fuzz_target(stream_extraction_fuzz SOURCES fuzz/stream_extraction_fuzz.cpp
                  LIBRARIES pulsetap_stream_logic CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/stream_extraction)
endif()
