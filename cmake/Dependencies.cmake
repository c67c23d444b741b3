# Every dependency comes from Debian's packages (scripts/install-deps.sh installs them).
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(Boost 1.69 REQUIRED COMPONENTS system date_time)
find_path(READERWRITERQUEUE_INCLUDE_DIR readerwriterqueue/readerwriterqueue.h REQUIRED)
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  find_package(benchmark QUIET)
endif()

add_library(readerwriterqueue INTERFACE)
target_include_directories(readerwriterqueue SYSTEM INTERFACE ${READERWRITERQUEUE_INCLUDE_DIR})

add_library(boost_deps INTERFACE)
target_link_libraries(boost_deps INTERFACE Boost::boost Boost::system Boost::date_time Threads::Threads)
# The definitions every module is compiled with (cmake/module.options: Asio without its
# deprecated parts) go with the Boost headers every module includes.
target_compile_definitions(boost_deps INTERFACE ${MODULE_DEFINITIONS})
