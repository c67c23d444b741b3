# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DNAME=pulsetap-<version> -DTARBALL=... -P make_package.cmake
# Lays out the Octave package in WORK_DIR/NAME and packs it into TARBALL:
#   DESCRIPTION COPYING NEWS INDEX PKG_ADD PKG_DEL
#   inst/      help texts (the modules are built beside them), stream/, examples/
#   doc/       README.md and the pages it links to, at their paths in the repository (docs.txt)
#   src/       Makefile, modules.mk and the sources, at their paths in this repository
set(root ${WORK_DIR}/${NAME})
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root}/src ${root}/inst/stream ${root}/inst/examples ${root}/doc)

set(pkg ${SOURCE_DIR}/packaging/octave)
file(COPY ${WORK_DIR}/DESCRIPTION ${SOURCE_DIR}/COPYING ${SOURCE_DIR}/NEWS ${pkg}/INDEX ${pkg}/PKG_ADD
     ${pkg}/PKG_DEL DESTINATION ${root})
file(COPY ${pkg}/Makefile ${WORK_DIR}/modules.mk DESTINATION ${root}/src)
file(COPY ${SOURCE_DIR}/mex/help/pulsetap.m ${SOURCE_DIR}/mex/help/navwatch.m DESTINATION ${root}/inst)
file(COPY ${SOURCE_DIR}/mex/help/stream/pulsetap.m DESTINATION ${root}/inst/stream)
file(GLOB examples ${SOURCE_DIR}/examples/*.m)
file(COPY ${examples} DESTINATION ${root}/inst/examples)
file(STRINGS ${WORK_DIR}/docs.txt docs)
foreach(f ${docs})
  get_filename_component(d ${f} DIRECTORY)
  file(COPY ${SOURCE_DIR}/${f} DESTINATION ${root}/doc/${d})
endforeach()

file(STRINGS ${WORK_DIR}/sources.txt sources)
foreach(f ${sources})
  get_filename_component(d ${f} DIRECTORY)
  file(COPY ${SOURCE_DIR}/${f} DESTINATION ${root}/src/${d})
endforeach()

# Same bytes for the same inputs: fixed order, owner and times.
get_filename_component(out_dir ${TARBALL} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
file(GLOB_RECURSE entries RELATIVE ${WORK_DIR} ${root}/*)
list(SORT entries)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${TARBALL} --format=gnutar --mtime=2000-01-01 ${entries}
                WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write ${TARBALL}")
endif()
