// ui_callbacks.h -- the host's box callbacks, turned into calls of the object's messages.
//
// A box class handles painting, sizing, mouse, touch, focus and key events as ordinary messages
// of the same names; the routines here are what message registration installs for them. Each
// finds the message in the instance's table and calls it with inlet -1.
//
// Threads: the host calls every box routine on the main thread, so the messages run at once.
#pragma once

#include "framework/atom.h"
#include "framework/message.h"
#include "framework/object_base.h"
#include "framework/ui_operator_base.h"
#include "host/host.h"

#include <cstdint>
#include <exception>

namespace quaddle::mirt {

// What a mouse or touch message receives, as the address in its one object atom. Lives on the
// routine's stack: valid only while the message runs.
struct ui_event {
    void* target = nullptr;
    void* box = nullptr;
    void* view = nullptr;
    host_gfx* graphics = nullptr;
    host_rect rect{}; // the box in the view's coordinates
    int32_t type = 0; // mouse: 0; touch: the host record's type
    double x = 0.0;
    double y = 0.0;
    int32_t modifiers = 0;
    int32_t index = 1;    // mouse: 1; touch: the host record's index
    double extra[5] = {}; // mouse: zeros; touch: the host record's five extra values

    // The event a mouse or touch message was called with, or null when `args` carries none.
    static const ui_event* from(const atoms& args) {
        if (args.empty() || args.front().kind() != HOST_ATOM_OBJECT) return nullptr;
        return static_cast<const ui_event*>(static_cast<void*>(args.front()));
    }
};

// What a paint handler draws with, built from its (box, view) arguments. Main thread.
struct ui_target {
    void* box = nullptr;
    void* view = nullptr;
    host_gfx* graphics = nullptr;
    host_rect rect{};

    ui_target() = default;
    // Lists without a box and a view give an empty target.
    explicit ui_target(const atoms& args) {
        if (args.size() < 2) return;
        box = args[0];
        view = args[1];
        if (view == nullptr) return;
        graphics = host_view_graphics(view);
        host_box_rect_for_view(box, view, &rect);
    }
};

namespace detail {

// The message `name` of the instance whose host object is `object`, or null.
inline message_base* box_message(void* object, const char* name) {
    object_base* const base = object_base::from_host(object);
    return base != nullptr ? base->find_message(name) : nullptr;
}

// Calls a box message and discards its result; the host is a C caller, so nothing may unwind
// into it.
inline void call_box_message(void* object, message_base* m, const atoms& args) {
    try {
        m->call(args, -1);
    } catch (const std::exception& e) {
        host_object_error(object, e.what());
    }
}

// An object atom holding the address of an event record, written directly.
inline atom event_atom(const ui_event& event) {
    atom a;
    a.raw().kind = HOST_ATOM_OBJECT;
    a.raw().value.o = const_cast<ui_event*>(&event);
    return a;
}

inline ui_event box_event(void* object, void* view) {
    ui_event event;
    event.target = object;
    event.box = object;
    event.view = view;
    event.graphics = host_view_graphics(view);
    host_box_rect_for_view(object, view, &event.rect);
    return event;
}

} // namespace detail

// Mouse messages, in the order the host documents them.
enum class mouse_message : int {
    enter,
    leave,
    down,
    up,
    move,
    drag,
    dragdelta,
    doubleclick,
};

inline constexpr const char* mouse_message_names[] = {
    "mouseenter", "mouseleave", "mousedown", "mouseup", "mousemove", "mousedrag", "mousedragdelta", "mousedoubleclick",
};

// The touch forms of the first six mouse messages.
inline constexpr const char* touch_message_names[] = {
    "mt_mouseenter", "mt_mouseleave", "mt_mousedown", "mt_mouseup", "mt_mousemove", "mt_mousedrag",
};

// "paint": the colours registered with the box are refreshed, then "paint" gets (box, view).
inline void paint_callback(void* object, void* view) {
    object_base* const base = object_base::from_host(object);
    message_base* const m = base != nullptr ? base->find_message("paint") : nullptr;
    if (m == nullptr) return;
    const atoms args{atom{object}, atom{view}};
    try {
        if (ui_operator_base* const ui = base->ui_operator_part()) ui->update_colors();
    } catch (const std::exception& e) {
        host_object_error(object, e.what());
    }
    detail::call_box_message(object, m, args);
}

// "oksize": "oksize" gets the proposed rectangle (which it may change in place); its first
// result atom, read as an object, goes back to the host. Null when the object has no messages
// or answers nothing.
inline void* oksize_callback(void* object, host_rect* proposed) {
    object_base* const base = object_base::from_host(object);
    if (base == nullptr || base->messages().empty()) return nullptr;
    message_base* const m = base->find_message("oksize");
    if (m == nullptr) return nullptr;
    try {
        const atoms result = m->call(atoms{atom{static_cast<void*>(proposed)}}, -1);
        return result.empty() ? nullptr : host_atom_get_object(&result.front().raw());
    } catch (const std::exception& e) {
        host_object_error(object, e.what());
        return nullptr;
    }
}

// Mouse messages: one object atom holding a ui_event (type 0, index 1, no extras).
template <mouse_message which>
void mouse_callback(void* object, void* view, host_point point, int32_t modifiers) {
    message_base* const m = detail::box_message(object, mouse_message_names[static_cast<int>(which)]);
    if (m == nullptr) return;
    ui_event event = detail::box_event(object, view);
    event.type = 0;
    event.x = point.x;
    event.y = point.y;
    event.modifiers = modifiers;
    event.index = 1;
    detail::call_box_message(object, m, atoms{detail::event_atom(event)});
}

// Touch messages ("mt_" names): the event carries the host record's values.
template <mouse_message which>
requires(static_cast<int>(which) < 6) void touch_callback(void* object, void* view, const host_multitouch* touch) {
    message_base* const m = detail::box_message(object, touch_message_names[static_cast<int>(which)]);
    if (m == nullptr) return;
    ui_event event = detail::box_event(object, view);
    if (touch != nullptr) {
        event.type = touch->type;
        event.x = touch->x;
        event.y = touch->y;
        event.modifiers = touch->modifiers;
        event.index = touch->index;
        for (int i = 0; i < 5; ++i) event.extra[i] = touch->extra[i];
    }
    detail::call_box_message(object, m, atoms{detail::event_atom(event)});
}

// "focusgained" / "focuslost": (object, view).
inline void focusgained_callback(void* object, void* view) {
    if (message_base* const m = detail::box_message(object, "focusgained"))
        detail::call_box_message(object, m, atoms{atom{object}, atom{view}});
}
inline void focuslost_callback(void* object, void* view) {
    if (message_base* const m = detail::box_message(object, "focuslost"))
        detail::call_box_message(object, m, atoms{atom{object}, atom{view}});
}

// "key": (object, view, and the three integers as the host passed them).
inline void key_callback(void* object, void* view, int64_t keycode, int64_t modifiers, int64_t text) {
    if (message_base* const m = detail::box_message(object, "key"))
        detail::call_box_message(object, m,
                                 atoms{atom{object}, atom{view}, atom{keycode}, atom{modifiers}, atom{text}});
}

} // namespace quaddle::mirt
