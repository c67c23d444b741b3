# Installing what the areas built: the install tree (make install), the Octave package that
# pkg install builds from source (make octave-pkg) and the Debian package of the install
# tree (make deb), with their tests. Only a tree that builds the Octave modules packages,
# and never a sanitizer tree's instrumented modules.
if(NOT BUILD_OCTAVE_MODULES OR NOT SANITIZE STREQUAL "")
  return()
endif()
foreach(t pulsetap_packet_octave pulsetap_stream_octave navwatch_octave)
  if(NOT TARGET ${t})
    return()
  endif()
endforeach()

# ---- Install tree ------------------------------------------------------------------------
# <prefix>/lib/pulsetap/               navwatch.mex, navwatch.m
# <prefix>/lib/pulsetap/packet/        pulsetap.mex, pulsetap.m   (packet build)
# <prefix>/lib/pulsetap/stream/        pulsetap.mex, pulsetap.m   (stream build)
# <prefix>/lib/pulsetap/matlab/...     the same for MATLAB, where MATLAB was found
# <prefix>/share/pulsetap/examples/    the example scripts
# <prefix>/share/pulsetap/scripts/     what pulsetap-try runs: run-isolated.sh, with-simulators.sh
# <prefix>/share/doc/pulsetap/         README.md, NEWS, COPYING, copyright, docs/, bench/ and
#                                      matlabhost/ pages (every page README.md and docs/ link to)
# <prefix>/bin/                        radarsim, imusim, streamsim, streamreplay, pulsetap-try
set(PULSETAP_INSTALL_DIR lib/pulsetap)
# Installing needs the modules and simulators only (make install and make deb build just those).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(PULSETAP_EXAMPLES_DIR share/pulsetap/examples)
set(PULSETAP_SCRIPTS_DIR share/pulsetap/scripts)
set(PULSETAP_DOC_DIR share/doc/pulsetap)
set(PULSETAP_SIMULATORS radarsim imusim streamsim streamreplay)
foreach(t ${PULSETAP_SIMULATORS})
  if(NOT TARGET ${t})
    return()
  endif()
endforeach()

# The documentation of every installed form (this tree, the Octave package's doc/, the .deb):
# README.md and every page it and docs/ link to, at their paths in this repository and
# uncompressed, so that every relative link holds in the installed copy (the packaging tests
# run tests/docs/check_links.py over each installed doc folder).
file(GLOB PULSETAP_DOCS CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
     ${CMAKE_SOURCE_DIR}/docs/*.md ${CMAKE_SOURCE_DIR}/docs/*.png)
set(PULSETAP_DOCS README.md NEWS COPYING bench/FINDINGS.md bench/RESULTS.md matlabhost/README.md ${PULSETAP_DOCS})

# make uninstall takes away the folders an install made, and only those: first of all, the
# install adds every folder on the way to one of its destinations that does not exist yet
# to build/install_folders.txt (kept over later installs until make uninstall). Package
# builds (DESTDIR set) stage into a folder of their own: nothing to record there.
set(install_folders ${PULSETAP_INSTALL_DIR}/packet ${PULSETAP_INSTALL_DIR}/stream ${PULSETAP_EXAMPLES_DIR}
    ${PULSETAP_SCRIPTS_DIR} bin)
foreach(doc ${PULSETAP_DOCS})
  get_filename_component(folder ${PULSETAP_DOC_DIR}/${doc} DIRECTORY)
  list(APPEND install_folders ${folder})
endforeach()
foreach(build navwatch:. pulsetap:packet pulsetap_stream:stream)
  string(REPLACE ":" ";" build ${build})
  list(GET build 0 target)
  list(GET build 1 folder)
  if(TARGET ${target}_matlab)
    list(APPEND install_folders ${PULSETAP_INSTALL_DIR}/matlab/${folder})
  endif()
endforeach()
list(REMOVE_DUPLICATES install_folders)
set(PULSETAP_FOLDER_LIST ${CMAKE_BINARY_DIR}/install_folders.txt)
string(CONFIGURE [[
if("$ENV{DESTDIR}" STREQUAL "")
  set(made "")
  if(EXISTS "@PULSETAP_FOLDER_LIST@")
    file(STRINGS "@PULSETAP_FOLDER_LIST@" made)
  endif()
  foreach(folder @install_folders@)
    set(d "${CMAKE_INSTALL_PREFIX}/${folder}")
    while(NOT EXISTS "${d}")
      list(APPEND made "${d}")
      get_filename_component(d "${d}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES made)
  string(REPLACE ";" "
" made "${made}")
  file(WRITE "@PULSETAP_FOLDER_LIST@" "${made}
")
endif()
]] record_folders @ONLY)
install(CODE "${record_folders}")

install(TARGETS navwatch_octave LIBRARY DESTINATION ${PULSETAP_INSTALL_DIR})
install(TARGETS pulsetap_packet_octave LIBRARY DESTINATION ${PULSETAP_INSTALL_DIR}/packet)
install(TARGETS pulsetap_stream_octave LIBRARY DESTINATION ${PULSETAP_INSTALL_DIR}/stream)
install(FILES mex/help/navwatch.m DESTINATION ${PULSETAP_INSTALL_DIR})
install(FILES mex/help/pulsetap.m DESTINATION ${PULSETAP_INSTALL_DIR}/packet)
install(FILES mex/help/stream/pulsetap.m DESTINATION ${PULSETAP_INSTALL_DIR}/stream)
foreach(build navwatch:. pulsetap:packet pulsetap_stream:stream)
  string(REPLACE ":" ";" build ${build})
  list(GET build 0 target)
  list(GET build 1 folder)
  if(TARGET ${target}_matlab)
    install(TARGETS ${target}_matlab LIBRARY DESTINATION ${PULSETAP_INSTALL_DIR}/matlab/${folder})
  endif()
endforeach()
if(TARGET navwatch_matlab)
  install(FILES mex/help/navwatch.m DESTINATION ${PULSETAP_INSTALL_DIR}/matlab)
endif()
if(TARGET pulsetap_matlab)
  install(FILES mex/help/pulsetap.m DESTINATION ${PULSETAP_INSTALL_DIR}/matlab/packet)
endif()
if(TARGET pulsetap_stream_matlab)
  install(FILES mex/help/stream/pulsetap.m DESTINATION ${PULSETAP_INSTALL_DIR}/matlab/stream)
endif()
file(GLOB PULSETAP_EXAMPLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*.m)
install(FILES ${PULSETAP_EXAMPLES} DESTINATION ${PULSETAP_EXAMPLES_DIR})
foreach(doc ${PULSETAP_DOCS})
  get_filename_component(folder ${doc} DIRECTORY)
  install(FILES ${doc} DESTINATION ${PULSETAP_DOC_DIR}/${folder})
endforeach()
install(FILES packaging/debian/copyright DESTINATION ${PULSETAP_DOC_DIR})
install(TARGETS ${PULSETAP_SIMULATORS} RUNTIME DESTINATION bin)
# scripts/try.sh finds the installed modules and simulators from where it is installed.
install(PROGRAMS scripts/try.sh DESTINATION bin RENAME pulsetap-try)
install(PROGRAMS scripts/run-isolated.sh scripts/with-simulators.sh DESTINATION ${PULSETAP_SCRIPTS_DIR})

# The lines to paste into MATLAB or Octave, for the prefix actually installed to. A
# package build (DESTDIR set) installs into a staging folder: nothing to print there.
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    set(dir \"\${CMAKE_INSTALL_PREFIX}/${PULSETAP_INSTALL_DIR}\")
    message(\"\\nInstalled. In Octave or MATLAB:\\n\"
            \"  addpath('\${dir}'); addpath('\${dir}/packet');    % navwatch, pulsetap (packet build)\\n\"
            \"  % or, for the stream build of pulsetap (clear pulsetap when switching):\\n\"
            \"  addpath('\${dir}'); addpath('\${dir}/stream');\\n\"
            \"  addpath('\${CMAKE_INSTALL_PREFIX}/${PULSETAP_EXAMPLES_DIR}');    % the examples\\n\"
            \"The simulators are in \${CMAKE_INSTALL_PREFIX}/bin; \${CMAKE_INSTALL_PREFIX}/bin/pulsetap-try --help \"
            \"says how to open a shell with them running.\\n\")
  endif()")

# ---- Debian package of the install tree (make deb: cpack -G DEB) ---------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pulsetap)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "The pulsetap developers <pulsetap@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Live radar and IMU data in MATLAB and Octave")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "MATLAB extension modules for GNU Octave: pulsetap (packet build and stream\n build) and navwatch, in /usr/lib/pulsetap, with their help texts and examples,\n and the simulators radarsim, imusim, streamsim and streamreplay with\n pulsetap-try, a shell in a private network namespace with them running.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The libraries the modules link (Boost's, the C++ runtime) are read from the built files
# by dpkg-shlibdeps, so the list follows what is linked; Octave loads the modules.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The modules work only in the Octave whose headers they were built against: Debian's octave
# provides octave-abi-N for that ABI. pulsetap-try needs ip (iproute2) and unshare (util-linux).
execute_process(COMMAND dpkg-query -W -f=\${Provides} octave OUTPUT_VARIABLE octave_provides ERROR_QUIET)
string(REGEX MATCH "octave-abi-[0-9]+" OCTAVE_ABI_PACKAGE "${octave_provides}")
if(NOT OCTAVE_ABI_PACKAGE)
  message(WARNING "the installed octave package names no octave-abi-N among its Provides "
                  "(${octave_provides}): the .deb of make deb depends on octave alone")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "octave (>= 7), iproute2")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "octave (>= 7), ${OCTAVE_ABI_PACKAGE}, iproute2")
endif()
# Our own maintainer scripts, so that cpack writes no ldconfig calls (nothing of ours is in a
# linker path); postinst shows the addpath lines.
set(PULSETAP_DEBIAN_DIR ${CMAKE_SOURCE_DIR}/packaging/debian)
set(CPACK_PULSETAP_DEBIAN_DIR ${PULSETAP_DEBIAN_DIR})
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PULSETAP_DEBIAN_DIR}/postinst ${PULSETAP_DEBIAN_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PULSETAP_DEBIAN_DIR}/prepare_staging.cmake)
include(CPack)

# ---- Octave package (make octave-pkg) ----------------------------------------------------
# pkg install builds the modules on the user's machine with mkoctfile, from the sources,
# include folders and definitions of the CMake targets above (read from the targets, so
# the package follows any change to them), into the same layout as the install tree:
# pulsetap (packet build) and navwatch in the package folder, the stream build in stream/.
set(OCTAVE_PKG_NAME pulsetap-${PROJECT_VERSION})
set(OCTAVE_PKG_TARBALL ${CMAKE_BINARY_DIR}/packages/${OCTAVE_PKG_NAME}.tar.gz)
set(OCTAVE_PKG_REQUIRED_HEADERS boost/asio/ip/udp.hpp boost/date_time/posix_time/posix_time_types.hpp
    readerwriterqueue/readerwriterqueue.h)
set(OCTAVE_PKG_DEBIAN_BUILD_PACKAGES liboctave-dev libboost-dev libboost-system-dev libboost-date-time-dev
    libreaderwriterqueue-dev)

# octave_pkg_inputs(<target> <prefix>): sets <prefix>_SOURCES, _INCLUDES (folders in this
# tree), _DEFINES and _LIBS from the target and every target it links, as the build sees them.
function(octave_pkg_inputs target prefix)
  set(queue ${target})
  set(seen "")
  set(sources "")
  set(includes "")
  set(defines "")
  set(libs "")
  while(queue)
    list(POP_FRONT queue t)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" t "${t}")
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    if(t STREQUAL "Threads::Threads")
      list(APPEND libs -pthread)
      continue()
    elseif(t MATCHES "^Boost::(.+)$")
      if(NOT CMAKE_MATCH_1 STREQUAL "boost" AND NOT CMAKE_MATCH_1 STREQUAL "headers")
        list(APPEND libs -lboost_${CMAKE_MATCH_1})
      endif()
      continue()
    elseif(NOT TARGET ${t})
      # A library named outside any target: a flag, a file, or a name for -l.
      if(t MATCHES "^-")
        list(APPEND libs ${t})
      elseif(t MATCHES "/lib([^/]+)\\.(so|a)[.0-9]*$")
        list(APPEND libs -l${CMAKE_MATCH_1})
      elseif(NOT t MATCHES "[/$<>]")
        list(APPEND libs -l${t})
      endif()
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    get_target_property(dir ${t} SOURCE_DIR)
    set(props INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND props INCLUDE_DIRECTORIES COMPILE_DEFINITIONS LINK_LIBRARIES)
      get_target_property(srcs ${t} SOURCES)
      foreach(s ${srcs})
        get_filename_component(s ${s} ABSOLUTE BASE_DIR ${dir})
        file(RELATIVE_PATH s ${CMAKE_SOURCE_DIR} ${s})
        list(APPEND sources ${s})
      endforeach()
    endif()
    foreach(p ${props})
      get_target_property(values ${t} ${p})
      if(NOT values)
        continue()
      endif()
      foreach(v ${values})
        if(p MATCHES "INCLUDE_DIRECTORIES$")
          string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" v "${v}")
          file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${v})
          # Folders outside this tree (Octave's, the system's) are the compiler's own.
          if(IS_DIRECTORY ${v} AND NOT rel MATCHES "^\\.\\./" AND NOT IS_ABSOLUTE ${rel})
            list(APPEND includes ${rel})
          endif()
        elseif(p MATCHES "COMPILE_DEFINITIONS$")
          list(APPEND defines ${v})
        else()
          list(APPEND queue ${v})
        endif()
      endforeach()
    endforeach()
  endwhile()
  foreach(var sources includes defines libs)
    list(REMOVE_DUPLICATES ${var})
    foreach(v ${${var}})
      if(v MATCHES "\\$<")
        message(FATAL_ERROR "octave package: ${target} uses ${v}, which the package's Makefile cannot follow")
      endif()
    endforeach()
  endforeach()
  set(${prefix}_SOURCES ${sources} PARENT_SCOPE)
  set(${prefix}_INCLUDES ${includes} PARENT_SCOPE)
  set(${prefix}_DEFINES ${defines} PARENT_SCOPE)
  set(${prefix}_LIBS ${libs} PARENT_SCOPE)
endfunction()

# Four entries each: key, target, folder of its output in the package folder (inst/), and
# the prefix of its source list (cmake/ModuleSources.cmake). The package's Makefile reads the
# module's own sources from that list, as every other build does; the host layer's sources
# (the Octave adapter) come from the target.
set(octave_pkg_modules packet pulsetap_packet_octave . PULSETAP_PACKET stream pulsetap_stream_octave stream
                       PULSETAP_STREAM navwatch navwatch_octave . NAVWATCH)
set(modules_mk "# Written by cmake/targets/packaging.cmake from the CMake targets of each module.\n")
list(JOIN OCTAVE_PKG_REQUIRED_HEADERS " " h)
list(JOIN OCTAVE_PKG_DEBIAN_BUILD_PACKAGES " " d)
string(APPEND modules_mk "REQUIRED_HEADERS := ${h}\nDEBIAN_BUILD_PACKAGES := ${d}\n")
set(pkg_files "")
set(pkg_dirs "")
set(module_keys "")
set(all_libs "")
foreach(i RANGE 0 2)
  math(EXPR k "${i} * 4")
  math(EXPR t "${k} + 1")
  math(EXPR f "${k} + 2")
  math(EXPR l "${k} + 3")
  list(GET octave_pkg_modules ${k} key)
  list(GET octave_pkg_modules ${t} target)
  list(GET octave_pkg_modules ${f} folder)
  list(GET octave_pkg_modules ${l} list_prefix)
  octave_pkg_inputs(${target} m)
  module_options_record(${key} ${target} ${list_prefix})
  # What the target builds is the module's list and the host's sources, nothing else.
  set(listed "")
  foreach(src ${${list_prefix}_SOURCES})
    file(RELATIVE_PATH src ${CMAKE_SOURCE_DIR} ${src})
    list(APPEND listed ${src})
  endforeach()
  set(host_sources ${m_SOURCES})
  list(REMOVE_ITEM host_sources ${listed})
  foreach(src ${listed})
    if(NOT src IN_LIST m_SOURCES)
      message(FATAL_ERROR "octave package: ${target} does not build ${src} of ${${list_prefix}_LIST}")
    endif()
  endforeach()
  foreach(src ${host_sources})
    if(NOT src MATCHES "^matlabhost/")
      message(FATAL_ERROR "octave package: ${target} builds ${src}, which ${${list_prefix}_LIST} does not list")
    endif()
  endforeach()
  list(APPEND m_SOURCES ${${list_prefix}_LIST})
  get_target_property(name ${target} OUTPUT_NAME)
  get_target_property(suffix ${target} SUFFIX)
  set(output ${name}${suffix})
  if(NOT folder STREQUAL ".")
    set(output ${folder}/${output})
  endif()
  if(suffix STREQUAL ".mex")  # a MEX gateway; an oct-file needs no flag
    set(mode --mex)
  else()
    set(mode "")
  endif()
  list(JOIN host_sources " " s)
  set(cpp "")
  foreach(d ${m_INCLUDES})
    string(APPEND cpp " -I${d}")
  endforeach()
  foreach(d ${m_DEFINES})
    string(APPEND cpp " -D${d}")
  endforeach()
  list(JOIN m_LIBS " " l)
  string(APPEND modules_mk "${key}_OUTPUT := ${output}\n${key}_MODE := ${mode}\n"
                           "${key}_LIST := ${${list_prefix}_LIST}\n${key}_HOST_SOURCES := ${s}\n"
                           "${key}_CPPFLAGS :=${cpp}\n${key}_LIBS := ${l}\n")
  list(APPEND module_keys ${key})
  list(APPEND pkg_files ${m_SOURCES})
  list(APPEND pkg_dirs ${m_INCLUDES})
  list(APPEND all_libs ${m_LIBS})
  foreach(src ${listed} ${host_sources})
    get_filename_component(d ${src} DIRECTORY)
    list(APPEND pkg_source_dirs ${d})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES all_libs)
list(REMOVE_ITEM all_libs -pthread)
list(JOIN all_libs " " l)
list(JOIN module_keys " " k)
string(APPEND modules_mk "MODULES := ${k}\nREQUIRED_LIBS := ${l}\n")

# Every header the sources can reach in this tree: all of each include folder, and the
# headers beside each source.
list(REMOVE_DUPLICATES pkg_dirs)
list(REMOVE_DUPLICATES pkg_source_dirs)
foreach(d ${pkg_dirs})
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
       ${CMAKE_SOURCE_DIR}/${d}/*.h ${CMAKE_SOURCE_DIR}/${d}/*.hpp ${CMAKE_SOURCE_DIR}/${d}/*.ipp)
  list(APPEND pkg_files ${headers})
endforeach()
foreach(d ${pkg_source_dirs})
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
       ${CMAKE_SOURCE_DIR}/${d}/*.h ${CMAKE_SOURCE_DIR}/${d}/*.hpp)
  list(APPEND pkg_files ${headers})
endforeach()
list(REMOVE_DUPLICATES pkg_files)
list(SORT pkg_files)

set(OCTAVE_PKG_WORK ${CMAKE_BINARY_DIR}/octave-pkg)
file(WRITE ${OCTAVE_PKG_WORK}/modules.mk.new "${modules_mk}")
configure_file(${OCTAVE_PKG_WORK}/modules.mk.new ${OCTAVE_PKG_WORK}/modules.mk COPYONLY)
string(TIMESTAMP PACKAGE_DATE "%Y-%m-%d" UTC)
list(JOIN OCTAVE_PKG_DEBIAN_BUILD_PACKAGES ", " BUILD_REQUIRES)
set(SYSTEM_REQUIREMENTS "mkoctfile, make, a C++17 compiler, Boost (asio, thread, chrono, atomic, date_time), readerwriterqueue")
configure_file(packaging/octave/DESCRIPTION.in ${OCTAVE_PKG_WORK}/DESCRIPTION @ONLY)
string(REPLACE ";" "\n" manifest "${pkg_files}")
file(WRITE ${OCTAVE_PKG_WORK}/sources.txt.new "${manifest}\n")
configure_file(${OCTAVE_PKG_WORK}/sources.txt.new ${OCTAVE_PKG_WORK}/sources.txt COPYONLY)
string(REPLACE ";" "\n" manifest "${PULSETAP_DOCS}")
file(WRITE ${OCTAVE_PKG_WORK}/docs.txt.new "${manifest}\n")
configure_file(${OCTAVE_PKG_WORK}/docs.txt.new ${OCTAVE_PKG_WORK}/docs.txt COPYONLY)

set(octave_pkg_static packaging/octave/Makefile packaging/octave/INDEX COPYING NEWS
    packaging/octave/PKG_ADD packaging/octave/PKG_DEL mex/help/pulsetap.m mex/help/stream/pulsetap.m
    mex/help/navwatch.m)
list(TRANSFORM pkg_files PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE pkg_file_paths)
list(TRANSFORM octave_pkg_static PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE static_paths)
list(TRANSFORM PULSETAP_DOCS PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE doc_paths)
add_custom_command(OUTPUT ${OCTAVE_PKG_TARBALL}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DWORK_DIR=${OCTAVE_PKG_WORK}
          -DNAME=${OCTAVE_PKG_NAME} -DTARBALL=${OCTAVE_PKG_TARBALL}
          -P ${CMAKE_SOURCE_DIR}/packaging/octave/make_package.cmake
  DEPENDS ${pkg_file_paths} ${static_paths} ${PULSETAP_EXAMPLES} ${doc_paths} ${OCTAVE_PKG_WORK}/modules.mk
          ${OCTAVE_PKG_WORK}/sources.txt ${OCTAVE_PKG_WORK}/docs.txt ${OCTAVE_PKG_WORK}/DESCRIPTION
          ${CMAKE_SOURCE_DIR}/packaging/octave/make_package.cmake
  COMMENT "Octave package ${OCTAVE_PKG_TARBALL}")
add_custom_target(octave_pkg ALL DEPENDS ${OCTAVE_PKG_TARBALL})

# ---- Tests -------------------------------------------------------------------------------
if(NOT BUILD_TESTING)
  return()
endif()
set(PACKAGING_TEST_DIR ${CMAKE_SOURCE_DIR}/tests/packaging)
# The MATLAB build script compiles what the CMake targets compile (cmake/module.options).
add_octave_test(matlab_build_options SCRIPT ${CMAKE_SOURCE_DIR}/tests/packaging/matlab_build_options_test.m)
add_test(NAME install_tree COMMAND ${PACKAGING_TEST_DIR}/install_tree_test.sh ${CMAKE_BINARY_DIR})
add_test(NAME octave_package COMMAND ${PACKAGING_TEST_DIR}/octave_package_test.sh ${CMAKE_BINARY_DIR}
                                     ${OCTAVE_PKG_TARBALL})
add_test(NAME debian_package COMMAND ${PACKAGING_TEST_DIR}/debian_package_test.sh ${CMAKE_BINARY_DIR})
get_target_property(module_suffix navwatch_octave SUFFIX)
set_tests_properties(install_tree octave_package debian_package PROPERTIES
                     LABELS "octave;packaging" TIMEOUT 300 SKIP_RETURN_CODE 77
                     ENVIRONMENT "MODULE_SUFFIX=${module_suffix}")
# A changed package is built from source with 4 compile jobs: ctest counts them as its slots.
set_tests_properties(octave_package PROPERTIES PROCESSORS 4 ENVIRONMENT
                     "MODULE_SUFFIX=${module_suffix};PKG_BUILD_JOBS=4")
# pkg test runs the packet build's tests on 127.0.0.1:13251 (its only port), the stream
# build's on 23264 and demo pulsetap on 23266; pulsetap-try of the other two tests on 23265.
set_tests_properties(octave_package PROPERTIES RESOURCE_LOCK "port13251;port23264;port23266")
set_tests_properties(install_tree debian_package PROPERTIES RESOURCE_LOCK port23265)
# A tree of its own with BUILD_TESTING=OFF, built with 4 jobs (a few minutes on a busy machine).
if(SANITIZE STREQUAL "" AND NOT FUZZ)
  add_test(NAME build_without_test_dependencies
           COMMAND ${PACKAGING_TEST_DIR}/no_test_dependencies_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(build_without_test_dependencies PROPERTIES LABELS "octave;packaging" TIMEOUT 900
                       PROCESSORS 4 SKIP_RETURN_CODE 77 ENVIRONMENT "MODULE_SUFFIX=${module_suffix};BUILD_JOBS=4")
endif()
