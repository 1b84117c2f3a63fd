target_link_libraries(${name} PRIVATE mirt_framework)
