// ui_operator.h -- gives a user object a box on the host's canvas.
//
// A user class deriving from ui_operator<W, H> gets: at class registration, a box class whose new
// boxes are W x H pixels; at construction, its host box (only for instances the creation routine
// makes; the class prototype has none); at destruction, the box's release. Box events reach the
// object's messages of the same names through the routines of ui_callbacks.h.
//
// Threads: everything here runs on the main thread.
#pragma once

#include "framework/atom.h"
#include "framework/attribute_base.h"
#include "framework/attribute_registration.h"
#include "framework/object_base.h"
#include "framework/symbol.h"
#include "framework/ui_operator_base.h"
#include "host/host.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quaddle::mirt {

namespace ui_detail {

inline constexpr int64_t default_box_flags = 0x247;
inline constexpr uint32_t box_class_flag = 4; // bit of the class record's flags word

inline bool has_tag(const object_base& object, const std::string& tag) {
    const std::vector<std::string> tags = object.tags();
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// The flags a box of this object is created with.
inline int64_t box_flags(const object_base& object) {
    int64_t flags = default_box_flags;
    if (has_tag(object, "multitouch")) flags |= HOST_BOX_MULTITOUCH;
    if (object.box_no_grow()) flags |= HOST_BOX_NOGROW;
    if (object.box_transparent()) flags |= HOST_BOX_TRANSPARENT;
    return flags;
}

} // namespace ui_detail

// Prepares `cls` as a box class whose new boxes are width x height. Main thread, class
// registration, right after the class is created.
inline void setup_box_class(host_class* cls, const object_base& prototype, int width, int height) {
    const int64_t flags = ui_detail::has_tag(prototype, "multitouch") ? HOST_BOX_MULTITOUCH : 0;
    host_class_box_init(cls, flags);
    if (cls != nullptr) cls->flags |= ui_detail::box_class_flag;

    const std::string size_text = "0. 0. " + std::to_string(width) + " " + std::to_string(height);
    host_class_attr_add_meta_parse(cls, "patching_rect", "default", host_attribute_type(cls, "patching_rect"), 0,
                                   size_text.c_str());
}

template <int W, int H>
class ui_operator : public ui_operator_base {
public:
    static constexpr int default_width = W;
    static constexpr int default_height = H;

    // (owner, creation arguments): creates the host box when the owner has a host object. Main
    // thread, from the user constructor before its own members.
    ui_operator(object_base* owner, const atoms& args) : owner_{owner} {
        void* const object = owner_ != nullptr ? owner_->host_object() : nullptr;
        if (object == nullptr) return;
        host_box_new(object, ui_detail::box_flags(*owner_), static_cast<int64_t>(args.size()),
                     args.empty() ? nullptr : host_atoms(args));
        static_cast<host_box_record*>(object)->own_object = object;
    }

    // Releases the box. Main thread.
    ~ui_operator() override {
        if (void* const object = owner_ != nullptr ? owner_->host_object() : nullptr) host_box_free(object);
    }

    // Main thread: during construction.
    void add_color_attribute(std::pair<symbol, attribute_base*> registration) override {
        colors_.push_back(registration);
    }

    // Copies the host's current value of every registered attribute into the framework
    // attribute; one the host cannot read is skipped. Main thread, before each paint.
    void update_colors() override {
        void* const object = owner_ != nullptr ? owner_->host_object() : nullptr;
        if (object == nullptr) return;
        for (const auto& [name, attribute] : colors_) {
            // The host may replace the array when the value has another length, and then frees
            // the one it was given, so the array must come from the host's allocator.
            int32_t count = 4;
            auto* values = static_cast<host_atom*>(host_mem_alloc(4 * sizeof(host_atom)));
            if (values == nullptr) count = 0;
            const host_err err = host_object_attr_get_values(object, name, &count, &values);
            if (err == 0 && attribute != nullptr) attribute->set(to_atoms(count, values), false);
            if (values != nullptr) host_mem_free(values);
        }
    }

    // Any thread: fixed after construction.
    object_base* owner() const { return owner_; }

private:
    object_base* owner_;
    std::vector<std::pair<symbol, attribute_base*>> colors_; // in the order added
};

// The default box size of a box class T, as declared by its ui_operator<W, H> base.
template <int W, int H>
constexpr std::pair<int, int> default_box_size(const ui_operator<W, H>*) {
    return {W, H};
}

} // namespace quaddle::mirt
