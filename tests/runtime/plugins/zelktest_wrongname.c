/* A plug-in whose entry point registers a class under another name than its file's. */
#include "host/host.h"

void ext_main(void* host) {
    (void)host;
    host_class* cls = host_class_new("zelktest.othername", NULL, NULL, sizeof(host_instance_header), NULL,
                                     HOST_ARG_VARARGS);
    host_class_register(host_symbol_intern("nobox"), cls);
}
