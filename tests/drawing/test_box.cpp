// test_box.cpp -- the test box class: creation, free, "paint", "oksize" and "notify" routines.
#include "tests/drawing/test_box.h"

#include <cstddef>
#include <stdexcept>

namespace drawing_test {

namespace {

// Registers the "drawtest.box" class with the host and passes its paint and size calls on to a
// box_script. The class is built once and kept in the_class, which create needs for its
// allocation, so make_test_box asks for the class before it creates an instance. The script is
// attached only after creation has succeeded.
host_class* the_class = nullptr;

void* create(host_symbol*, int64_t argc, host_atom* argv) {
    auto* self = static_cast<test_box*>(host_object_alloc(the_class));
    if (self == nullptr) return nullptr;
    if (host_box_new(self, 0x247, argc, argv) != 0) {
        host_object_free(self);
        return nullptr;
    }
    self->header.box.own_object = self;
    return self;
}

void free_routine(void* object) { host_box_free(object); }

// The view is recorded before the script's function is tried, so a paint counts even when the
// script has no paint function.
void paint(void* object, void* view) {
    box_script* script = static_cast<test_box*>(object)->script;
    if (script == nullptr) return;
    script->painted_views.push_back(view);
    if (script->paint) script->paint(object, view);
}

// The script edits the proposed rectangle in place. The answer is 1 whether or not it did.
void* oksize(void* object, host_rect* proposal) {
    box_script* script = static_cast<test_box*>(object)->script;
    if (script != nullptr && script->oksize) script->oksize(proposal);
    return reinterpret_cast<void*>(1);
}

host_err notify(void* object, host_symbol* sender_name, host_symbol* message, void* sender, void* data) {
    return host_box_notify(object, sender_name, message, sender, data);
}

host_class* build_class() {
    host_class* cls = host_class_new("drawtest.box", &create, &free_routine, static_cast<int64_t>(sizeof(test_box)),
                                     nullptr, HOST_ARG_VARARGS);
    if (cls == nullptr) throw std::runtime_error("cannot make the test box class");
    host_class_box_init(cls, 0);
    host_class_attr_add_meta_parse(cls, "patching_rect", "default", sym("float64"), 0, "0. 0. 184 68");
    host_class_add_method(cls, reinterpret_cast<host_method>(&paint), "paint", HOST_ARG_PRIVATE);
    host_class_add_method(cls, reinterpret_cast<host_method>(&oksize), "oksize", HOST_ARG_PRIVATE);
    host_class_add_method(cls, reinterpret_cast<host_method>(&notify), "notify", HOST_ARG_PRIVATE);

    // The host reaches the four float64 values through color's offset in test_box, so the count
    // and type given here must match that field.
    void* color =
        host_attr_offset_array_new("paintcolor", sym("float64"), 4, 0, nullptr, nullptr, 0, offsetof(test_box, color));
    host_class_add_attribute(cls, color);
    host_class_attr_add_meta_parse(cls, "paintcolor", "paint", sym("long"), 0, "1");
    void* plain = host_attr_offset_new("plain", sym("float64"), 0, nullptr, nullptr, offsetof(test_box, plain));
    host_class_add_attribute(cls, plain);

    host_class_register(sym("box"), cls);
    return cls;
}

} // namespace

host_class* test_box_class() {
    // If build_class throws, the_class stays null and the next call tries again.
    if (the_class == nullptr) the_class = build_class();
    return the_class;
}

void* make_test_box(box_script& script) {
    test_box_class();
    auto* self = static_cast<test_box*>(zelk::create_object("drawtest.box"));
    if (self == nullptr) throw std::runtime_error("cannot make a test box");
    self->script = &script;
    return self;
}

} // namespace drawing_test
