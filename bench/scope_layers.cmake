# The benchmark loads the built plug-in into the reference host, as a user's host would.
target_link_libraries(${name} PRIVATE zelk_runtime)
if(TARGET norv_scope_plugin)
  add_dependencies(${name} norv_scope_plugin)
  target_compile_definitions(${name} PRIVATE NORV_PLUGIN_DIR="$<TARGET_FILE_DIR:norv_scope_plugin>")
endif()
# The fade loop on its own, beside the whole decay pass.
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/source/projects/norv.scope_tilde/scope_decay_fade.cpp)
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
