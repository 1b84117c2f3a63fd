/* A plug-in that registers the class its file is named after. */
#include "host/host.h"

/* Filled in by ext_main before it registers the class, since plugin_new allocates every instance
   from it. */
static host_class* plugin_class;

static void* plugin_new(host_symbol* name, int64_t argc, host_atom* argv) {
    (void)name;
    (void)argc;
    (void)argv;
    return host_object_alloc(plugin_class);
}

void ext_main(void* host) {
    plugin_class = host_class_new("zelktest.plugin", plugin_new, NULL, sizeof(host_instance_header), NULL,
                                  HOST_ARG_VARARGS);
    host_class_register(host_symbol_intern("box"), plugin_class);
    /* The loading test counts console lines equal to the first text, so this post shows both which
       pointer arrived and that ext_main ran once. */
    host_object_post(NULL, host == host_symbol_intern("zelk")->thing ? "ext_main: host is the application object"
                                                                       : "ext_main: unexpected host pointer");
}
