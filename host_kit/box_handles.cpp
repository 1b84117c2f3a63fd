// box_handles.cpp -- the host objects that stand for views, layers and layer surfaces, and the
// two methods plug-ins find on them: view "getboxlayer" and layer "getsurface".
//
// Each kind has a private, unregistered class. A table of live handles tells a handle the runtime
// made from a stale or foreign pointer, so nothing a plug-in passes back is trusted blindly.
#include "host_kit/boxes.h"

#include <unordered_map>

namespace host_kit {

namespace {

// Handles are freed by the runtime alone (drop_handle); the host's free of the block has nothing
// of ours to release.
void handle_free_routine(void*) {}

// view "getboxlayer": the layer `name` of `object`'s box in this view, or null when that box has
// no such layer in this view.
void* view_getboxlayer(void* view_handle, void* object, host_symbol* name) {
    view* v = view_of_handle(view_handle);
    if (v == nullptr || v->owner == nullptr || v->owner->object != object || name == nullptr) return nullptr;
    layer* l = v->find_layer(name);
    return l == nullptr ? nullptr : l->handle;
}

// layer "getsurface": the layer's image surface, or null before the layer was first started.
void* layer_getsurface(void* layer_handle) {
    layer* l = layer_of_handle(layer_handle);
    if (l == nullptr || l->surface == nullptr) return nullptr;
    return l->surface_handle;
}

host_class* make_handle_class(const char* name, host_method method, const char* method_name) {
    host_class* cls = host_class_new(name, nullptr, &handle_free_routine, static_cast<int64_t>(sizeof(handle_block)),
                                     nullptr, HOST_ARG_NONE);
    if (cls != nullptr && method != nullptr) host_class_add_method(cls, method, method_name, HOST_ARG_PRIVATE);
    return cls;
}

host_class* class_for(handle_kind kind) {
    static host_class* view_class =
        make_handle_class("zelk.view", reinterpret_cast<host_method>(&view_getboxlayer), "getboxlayer");
    static host_class* layer_class =
        make_handle_class("zelk.layer", reinterpret_cast<host_method>(&layer_getsurface), "getsurface");
    static host_class* surface_class = make_handle_class("zelk.surface", nullptr, nullptr);
    switch (kind) {
    case handle_kind::view:
        return view_class;
    case handle_kind::layer:
        return layer_class;
    case handle_kind::surface:
        return surface_class;
    }
    return nullptr;
}

// Live handles and their kinds. Main thread only, like everything that makes or reads them.
std::unordered_map<void*, handle_kind>& live_handles() {
    static auto* table = new std::unordered_map<void*, handle_kind>;
    return *table;
}

void* target_of(void* handle, handle_kind kind) {
    if (handle == nullptr) return nullptr;
    auto& table = live_handles();
    auto it = table.find(handle);
    if (it == table.end() || it->second != kind) return nullptr;
    return static_cast<handle_block*>(handle)->target;
}

} // namespace

handle_block* make_handle(handle_kind kind, void* target) {
    host_class* cls = class_for(kind);
    if (cls == nullptr) return nullptr;
    auto* block = static_cast<handle_block*>(host_object_alloc(cls));
    if (block == nullptr) return nullptr;
    block->target = target;
    try {
        live_handles().emplace(block, kind);
    } catch (const std::bad_alloc&) {
        host_object_free(block);
        return nullptr;
    }
    return block;
}

void drop_handle(handle_block* handle) {
    if (handle == nullptr) return;
    if (live_handles().erase(handle) == 0) return;
    handle->target = nullptr;
    host_object_free(handle);
}

view* view_of_handle(void* handle) { return static_cast<view*>(target_of(handle, handle_kind::view)); }

layer* layer_of_handle(void* handle) { return static_cast<layer*>(target_of(handle, handle_kind::layer)); }

layer* layer_of_surface_handle(void* handle) { return static_cast<layer*>(target_of(handle, handle_kind::surface)); }

} // namespace host_kit
