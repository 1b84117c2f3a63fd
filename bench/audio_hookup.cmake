# Runs inside the reference host, which makes the instance the trampoline is timed on.
target_link_libraries(${name} PRIVATE mirt_framework zelk_runtime)
