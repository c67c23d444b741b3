# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged install tree before it is packed: the
# Debian changelog goes beside the documentation in /usr/share/doc/pulsetap, compressed
# (gzip -9n: the same bytes for the same input). README.md, NEWS and the pages stay as they
# are installed, uncompressed: they link to each other by name (../README.md, ../NEWS), and
# a compressed page is a link target no browser or editor follows.
file(GLOB_RECURSE readmes "${CPACK_TEMPORARY_DIRECTORY}/*/share/doc/pulsetap/README.md")
# GLOB_RECURSE finds the README.md of the folders below too (matlabhost/): the top one only.
list(FILTER readmes INCLUDE REGEX "/share/doc/pulsetap/README\\.md$")
if(NOT readmes)
  message(FATAL_ERROR "prepare_staging: no share/doc/pulsetap/README.md under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(readme ${readmes})
  get_filename_component(doc ${readme} DIRECTORY)
  file(COPY_FILE ${CPACK_PULSETAP_DEBIAN_DIR}/changelog ${doc}/changelog)
  execute_process(COMMAND gzip -9nf ${doc}/changelog RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "prepare_staging: gzip ${doc}/changelog failed")
  endif()
endforeach()
