# Benchmarks (make bench): reference and module-driving receivers, in-process assembly
# benchmarks. Everything lands in ${CMAKE_BINARY_DIR}/bench; bench/harness.py runs it.
set(BENCH_OUTPUT_DIR ${CMAKE_BINARY_DIR}/bench)

add_executable(raw_receiver bench/receivers/raw_receiver.cpp)
target_include_directories(raw_receiver PRIVATE ${CMAKE_SOURCE_DIR}/src)

set(bench_targets raw_receiver)
if(TARGET radarsim_generator AND TARGET streamsim_pattern)
  add_executable(blast_sender bench/senders/blast_sender.cpp)
  target_include_directories(blast_sender PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tools/common)
  target_link_libraries(blast_sender PRIVATE radarsim_generator streamsim_pattern netcheck Threads::Threads)
  list(APPEND bench_targets blast_sender)
endif()
if(TARGET pulsetap_packet_logic AND TARGET radarsim_generator)
  add_executable(packet_module_receiver bench/receivers/packet_module_receiver.cpp)
  target_include_directories(packet_module_receiver PRIVATE bench bench/receivers tools/common)
  target_link_libraries(packet_module_receiver PRIVATE pulsetap_packet_hosted radarsim_generator netcheck
                        matlabhost_testing)
  list(APPEND bench_targets packet_module_receiver)
  add_executable(packet_backlog_burst bench/receivers/packet_backlog_burst.cpp)
  target_include_directories(packet_backlog_burst PRIVATE bench bench/receivers tools/common)
  target_link_libraries(packet_backlog_burst PRIVATE pulsetap_packet_hosted radarsim_generator netcheck
                        matlabhost_testing)
  list(APPEND bench_targets packet_backlog_burst)
endif()
if(TARGET pulsetap_stream_logic AND TARGET streamsim_pattern)
  add_executable(stream_module_receiver bench/receivers/stream_module_receiver.cpp)
  target_include_directories(stream_module_receiver PRIVATE bench bench/receivers tools/common)
  target_link_libraries(stream_module_receiver PRIVATE pulsetap_stream_hosted streamsim_pattern netcheck
                        matlabhost_testing)
  list(APPEND bench_targets stream_module_receiver)
endif()

if(benchmark_FOUND)
  if(TARGET pulsetap_packet_logic)
    add_executable(assembly_packet_bench bench/assembly_packet_bench.cpp)
    target_include_directories(assembly_packet_bench PRIVATE bench tools/common)
    target_link_libraries(assembly_packet_bench PRIVATE pulsetap_packet_hosted radarsim_generator testsupport
                          benchmark::benchmark)
    list(APPEND bench_targets assembly_packet_bench)
  endif()
  if(TARGET pulsetap_stream_logic)
    add_executable(assembly_stream_bench bench/assembly_stream_bench.cpp)
    target_include_directories(assembly_stream_bench PRIVATE bench tools/common)
    target_link_libraries(assembly_stream_bench PRIVATE pulsetap_stream_hosted streamsim_pattern testsupport
                          benchmark::benchmark)
    list(APPEND bench_targets assembly_stream_bench)
  endif()
endif()

set_target_properties(${bench_targets} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${BENCH_OUTPUT_DIR})

# Fan-out over a bridge: one sender namespace, three receiver namespaces each running the
# packet build, every one of them getting every packet. It makes namespaces of its own inside
# the private one (and skips where it cannot); the normal tree is enough, nothing here is
# the modules' threading that the sanitizer trees look at.
if(SANITIZE STREQUAL "" AND TARGET blast_sender AND TARGET packet_module_receiver)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_test(NAME packet_fanout_over_bridge
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/bench/fanout.py --bench-dir ${BENCH_OUTPUT_DIR}
                     --receivers 3 --count 4000 --rate 5000 --check)
    set_tests_properties(packet_fanout_over_bridge PROPERTIES TIMEOUT 120 LABELS "fanout" SKIP_RETURN_CODE 77)
  endif()
endif()

# What make bench builds: the programs above, the simulators that feed them and the Octave
# modules the Octave sections load (so a broken test elsewhere cannot stop a benchmark run).
add_custom_target(bench_programs)
add_dependencies(bench_programs ${bench_targets})
foreach(t radarsim streamsim pulsetap_packet_octave pulsetap_stream_octave navwatch_octave)
  if(TARGET ${t})
    add_dependencies(bench_programs ${t})
  endif()
endforeach()
