// The six colours are host attributes bound by byte offset to colour members of the instance
// block, so the host treats them like its own box colours: labels, the "rgba" inspector style,
// saving with the patch, and defaults that follow the colour theme. Both scopes register them
// with the same code, bound to their members bgcolor to activegridcolor.

#include "norv_scope.h"
#include "source/projects/norv_scope_common/scope_color_attributes.h"

using namespace quaddle::mirt;

atoms norv_scope::setup_color_attributes(const atoms& args) {
    if (args.empty()) return {};
    register_scope_color_attributes(static_cast<host_class*>(static_cast<void*>(args[0])), *this);
    return {};
}
