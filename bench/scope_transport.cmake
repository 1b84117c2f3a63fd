target_link_libraries(${name} PRIVATE norv_scope_core)
