# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged install tree before it is packed:
# the documentation takes the form Debian's policy asks for in /usr/share/doc/pulsetap,
# README and NEWS compressed and the Debian changelog beside them (gzip -9n: the same
# bytes for the same input).
file(GLOB_RECURSE readmes "${CPACK_TEMPORARY_DIRECTORY}/*/share/doc/pulsetap/README.md")
if(NOT readmes)
  message(FATAL_ERROR "prepare_staging: no share/doc/pulsetap/README.md under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(readme ${readmes})
  get_filename_component(doc ${readme} DIRECTORY)
  file(COPY_FILE ${CPACK_PULSETAP_DEBIAN_DIR}/changelog ${doc}/changelog)
  foreach(f README.md NEWS changelog)
    execute_process(COMMAND gzip -9nf ${doc}/${f} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "prepare_staging: gzip ${doc}/${f} failed")
    endif()
  endforeach()
endforeach()
