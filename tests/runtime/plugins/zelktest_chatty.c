/* A plug-in that prints on its own standard output and error while its class registers, the
   output left in stdio's buffer and its last line unfinished. */
#include "host/host.h"

#include <stdio.h>

void ext_main(void* host) {
    (void)host;
    printf("first line out\n");
    fprintf(stderr, "a line on standard error\n");
    host_class* cls =
        host_class_new("zelktest.chatty", NULL, NULL, sizeof(host_instance_header), NULL, HOST_ARG_VARARGS);
    host_class_register(host_symbol_intern("nobox"), cls);
    printf("\nlast line, unfinished");
}
