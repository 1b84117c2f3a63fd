# norv_plugin(<target> CLASS <class name> SOURCES <file>... [LINKS <target>...])
#
# One plug-in: a loadable module named after its host class, built into NORV_PLUGIN_DIR and
# installed with the others. Its only dynamic export is ext_main (cmake/plugin_exports.map); its
# host_* references stay undefined here and resolve against the host that loads it.
set(NORV_PLUGIN_DIR ${CMAKE_BINARY_DIR}/plugins CACHE INTERNAL "Folder of the built plug-in libraries")
set(NORV_PLUGIN_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/plugin_exports.map)

function(norv_plugin target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CLASS" "SOURCES;LINKS")
  if(NOT arg_CLASS OR NOT arg_SOURCES)
    message(FATAL_ERROR "norv_plugin(${target}) needs CLASS and SOURCES")
  endif()
  add_library(${target} MODULE ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LINKS} mirt_framework)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${arg_CLASS}"
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${NORV_PLUGIN_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${NORV_PLUGIN_EXPORTS})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${NORV_PLUGIN_EXPORTS}")
  install(TARGETS ${target} LIBRARY DESTINATION ${NORV_INSTALL_PLUGIN_DIR})
  # Every host that ships the plug-ins (zelk's install, the Pd library) takes them from this list.
  set_property(GLOBAL APPEND PROPERTY norv_plugin_targets ${target})
endfunction()
