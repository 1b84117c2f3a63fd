# cmake -DZELK=zelk -DPLUGINS=folder -DCLASS=name -DPAGE=file -P write_reference_page.cmake
# Has a class write its reference page by loading its plug-in once, as any run of zelk would,
# from a fresh start so that the page is newer than the library it describes.
file(REMOVE ${PAGE})
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=ZELK_PATH ${ZELK} inspect --path ${PLUGINS} ${CLASS}
                OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS ${PAGE})
  message(FATAL_ERROR "${CLASS} wrote no reference page ${PAGE} (${status}): ${errors}")
endif()
