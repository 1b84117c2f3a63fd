target_link_libraries(${name} PRIVATE zelk_runtime)
