if(SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT SANITIZE STREQUAL "")
  message(FATAL_ERROR "SANITIZE must be empty, address or thread")
endif()
if(FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "FUZZ=ON needs clang (CC=clang CXX=clang++)")
  endif()
  if(NOT SANITIZE STREQUAL "")
    message(FATAL_ERROR "FUZZ=ON brings its own sanitizers: leave SANITIZE empty")
  endif()
  # Everything is instrumented for coverage; only the fuzz targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(NOT SANITIZE STREQUAL "" OR FUZZ)
  # Lets a test allow for the sanitizers' slower allocator (g++ and clang name them differently).
  add_compile_definitions(SANITIZER_BUILD=1)
endif()
# The Octave modules of a sanitizer tree run in the uninstrumented octave-cli with the
# sanitizer's shared runtime preloaded (scripts/octave-example.sh): this is that runtime.
# ThreadSanitizer's is always g++'s: clang 14's crashes octave-cli before main (libnuma's
# constructor calls fopen before that runtime has set up its interceptors), while g++'s
# sets itself up on first use; clang's instrumented code calls only entry points that g++'s
# runtime has (the tsan ABI), so the clang tree's modules run on it.
if(NOT SANITIZE STREQUAL "")
  set(runtime_compiler ${CMAKE_CXX_COMPILER})
  if(SANITIZE STREQUAL "thread")
    set(runtime_name libtsan.so)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      find_program(GXX_FOR_TSAN_RUNTIME g++ REQUIRED)
      set(runtime_compiler ${GXX_FOR_TSAN_RUNTIME})
    endif()
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(runtime_name libclang_rt.asan-x86_64.so)
  else()
    set(runtime_name libasan.so)
  endif()
  execute_process(COMMAND ${runtime_compiler} -print-file-name=${runtime_name}
                  OUTPUT_VARIABLE SANITIZER_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(SANITIZER_RUNTIME "${SANITIZER_RUNTIME}" REALPATH)
  if(NOT EXISTS "${SANITIZER_RUNTIME}")
    message(FATAL_ERROR "the sanitizer runtime ${runtime_name} was not found: the Octave modules need it")
  endif()
endif()
if(FUZZ)
  # The fuzz tree builds its targets only.
  set(BUILD_OCTAVE_MODULES OFF)
endif()
