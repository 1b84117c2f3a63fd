// box_class.cpp -- preparing a class as a box class: the attributes every box has.
//
// "patching_rect" is the box's rectangle in its patching view and "presentation_rect" the one in
// its presentation view (the first view added after the patching view). Both are four float64
// values, x y width height, read and written through the box itself, so they always agree with
// what the views show. A new size goes through the object's "oksize", as a resize would.
#include "host_kit/boxes.h"
#include "host_kit/classes.h"

#include <cmath>

namespace host_kit {

namespace {

constexpr int32_t rect_values = 4;

// The view an attribute of the box reads and writes; null when there is none.
view* patching_view(void* object) {
    box* b = box_of(object);
    return b == nullptr ? nullptr : b->views.front().get();
}

view* presentation_view(void* object) {
    box* b = box_of(object);
    return (b == nullptr || b->views.size() < 2) ? nullptr : b->views[1].get();
}

host_err get_rect(const host_rect& rect, int32_t* count, host_atom** atoms) {
    if (count == nullptr || atoms == nullptr) return 1;
    if (*atoms == nullptr || *count < rect_values) {
        if (*atoms != nullptr) host_mem_free(*atoms);
        *atoms = static_cast<host_atom*>(host_mem_alloc(sizeof(host_atom) * rect_values));
        if (*atoms == nullptr) {
            *count = 0;
            return 1;
        }
    }
    const double values[rect_values] = {rect.x, rect.y, rect.width, rect.height};
    for (int32_t i = 0; i < rect_values; ++i) host_atom_set_float(&(*atoms)[i], values[i]);
    *count = rect_values;
    return 0;
}

// Reads four finite numbers; false (with a console error naming the attribute) otherwise.
bool read_rect(void* object, const char* attribute, int32_t count, const host_atom* atoms, host_rect& rect) {
    double values[rect_values];
    bool ok = count >= rect_values && atoms != nullptr;
    for (int32_t i = 0; ok && i < rect_values; ++i) {
        ok = atoms[i].kind == HOST_ATOM_LONG || atoms[i].kind == HOST_ATOM_FLOAT;
        values[i] = ok ? host_atom_get_float(&atoms[i]) : 0.0;
        ok = ok && std::isfinite(values[i]);
    }
    if (!ok) {
        host_object_error(object, (std::string(attribute) + " needs four numbers: x y width height").c_str());
        return false;
    }
    rect = host_rect{values[0], values[1], values[2], values[3]};
    return true;
}

// Resizes the view through "oksize" when the size differs, then moves it. `only`: the view alone
// takes the size (presentation); null: every view does (patching). A refused size moves nothing.
host_err set_rect(void* object, view& v, const host_rect& wanted, view* only) {
    if (wanted.width != v.rect.width || wanted.height != v.rect.height) {
        host_rect size = wanted;
        if (!resize_box(*v.owner, size, only)) return 1; // on success the box is still alive
    }
    if (v.rect.x != wanted.x || v.rect.y != wanted.y) {
        v.rect.x = wanted.x;
        v.rect.y = wanted.y;
        host_box_redraw(object);
    }
    return 0;
}

host_err patching_rect_get(void* object, void*, int32_t* count, host_atom** atoms) {
    view* v = patching_view(object);
    return v == nullptr ? 1 : get_rect(v->rect, count, atoms);
}

host_err patching_rect_set(void* object, void*, int32_t count, host_atom* atoms) {
    view* v = patching_view(object);
    host_rect wanted;
    if (v == nullptr || !read_rect(object, "patching_rect", count, atoms, wanted)) return 1;
    return set_rect(object, *v, wanted, nullptr);
}

// Without a presentation view the box shows in presentation where it shows in patching.
host_err presentation_rect_get(void* object, void*, int32_t* count, host_atom** atoms) {
    view* v = presentation_view(object);
    if (v == nullptr) v = patching_view(object);
    return v == nullptr ? 1 : get_rect(v->rect, count, atoms);
}

host_err presentation_rect_set(void* object, void*, int32_t count, host_atom* atoms) {
    host_rect wanted;
    if (!read_rect(object, "presentation_rect", count, atoms, wanted)) return 1;
    view* v = presentation_view(object);
    if (v == nullptr) {
        host_object_error(object, "presentation_rect: the box has no presentation view");
        return 1;
    }
    return set_rect(object, *v, wanted, v);
}

void add_rect_attribute(host_class* cls, const char* name, const char* label, host_attr_getter get,
                        host_attr_setter set) {
    static host_symbol* float64 = host_symbol_intern("float64");
    static host_symbol* symbol = host_symbol_intern("symbol");
    void* attribute = host_attr_offset_array_new(name, float64, rect_values, 0, reinterpret_cast<host_method>(get),
                                                 reinterpret_cast<host_method>(set), 0, 0);
    if (attribute == nullptr || host_class_add_attribute(cls, attribute) != 0) return;
    host_class_attr_add_meta_format(cls, name, "label", symbol, 0, "s", host_symbol_intern_translated(label));
}

} // namespace

} // namespace host_kit

using namespace host_kit;

extern "C" void host_class_box_init(host_class* cls, int64_t flags) {
    if (cls == nullptr) return;
    set_class_box_flags(cls, flags);
    add_rect_attribute(cls, "patching_rect", "Patching Rectangle", &patching_rect_get, &patching_rect_set);
    add_rect_attribute(cls, "presentation_rect", "Presentation Rectangle", &presentation_rect_get,
                       &presentation_rect_set);
}
