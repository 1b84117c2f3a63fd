// ui_operator_base.h -- what every box-drawing operator offers the rest of the framework.
//
// A user class that has a box derives (through ui_operator<W, H>) from this base; object<T>
// detects it to answer has_box(), and the paint routine reaches update_colors() through it.
#pragma once

#include "framework/symbol.h"

#include <utility>

namespace quaddle::mirt {

class attribute_base;

class ui_operator_base {
public:
    // A framework attribute whose value follows the host's attribute of the same name. Main
    // thread, during construction.
    virtual void add_color_attribute(std::pair<symbol, attribute_base*> registration) = 0;

    // Refreshes every registered attribute from the host; runs before each paint. Main thread.
    virtual void update_colors() = 0;

    // Releases the box. Main thread.
    virtual ~ui_operator_base() = default;

protected:
    ui_operator_base() = default;
    ui_operator_base(const ui_operator_base&) = delete;
    ui_operator_base& operator=(const ui_operator_base&) = delete;
};

} // namespace quaddle::mirt
