// class_description.cpp -- describe_class: a class as zelk's inspector and its callers see it.
#include "host_kit/classes.h"
#include "host_kit/registry.h"
#include "zelk/runtime/zelk.h"

#include <mutex>

namespace zelk {

// The first match wins. The pointer leads into this object's own meta vector, so it is good only
// until that vector changes or the object goes.
const meta_entry* attribute_info::find_meta(const std::string& meta_name) const {
    for (const meta_entry& m : meta)
        if (m.name == meta_name) return &m;
    return nullptr;
}

class_info describe_class(host_class* cls) {
    class_info info;
    // Held until the return, so the whole description is copied under one lock.
    std::lock_guard lock(host_kit::registry_mutex());
    host_kit::class_state* st = host_kit::class_state_locked(cls);
    // A class without registered state gives a default-constructed description, and cls->flags is
    // read only past this test.
    if (st == nullptr) return info;
    info.name = host_kit::class_name_text(cls);
    info.name_space = st->name_space;
    info.flags = cls->flags;
    info.box_flags = st->box_flags;
    info.audio_box = st->audio_box;
    for (const auto& m : st->methods) info.methods.push_back(method_info{m.name, m.arg_type});
    for (const host_kit::attribute_record* a : st->attributes) {
        attribute_info ai;
        ai.name = a->name->name;
        ai.type = a->type != nullptr ? a->type->name : "";
        ai.flags = a->flags;
        ai.max_count = a->max_count;
        for (const auto& m : a->meta)
            ai.meta.push_back(meta_entry{m.name, m.type != nullptr ? m.type->name : "", m.value});
        info.attributes.push_back(std::move(ai));
    }
    // Each pair is flattened to one string: "color" with role "accent" gives "color=accent", and
    // without a role "color=".
    for (const auto& [attr, role] : st->default_colors)
        info.default_colors.push_back(attr + "=" + (role != nullptr ? role->name : ""));
    return info;
}

} // namespace zelk
