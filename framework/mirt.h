// mirt.h -- everything a user class of the framework needs, and the entry point of its library.
//
// A user class's main source file includes this header and ends with MIRT_EXPORT_CLASS(T), which
// defines the library's one export, ext_main. The host calls it on its main thread when the class
// is first needed; the class registers once, however often that happens.
#pragma once

#include "framework/argument.h"
#include "framework/atom.h"
#include "framework/attribute.h"
#include "framework/attribute_base.h"
#include "framework/attribute_registration.h"
#include "framework/attribute_styles.h"
#include "framework/block_fifo.h"
#include "framework/class_registration.h"
#include "framework/color.h"
#include "framework/errors.h"
#include "framework/function.h"
#include "framework/host_method_call.h"
#include "framework/instance.h"
#include "framework/instance_block.h"
#include "framework/message.h"
#include "framework/message_registration.h"
#include "framework/notification.h"
#include "framework/object.h"
#include "framework/object_base.h"
#include "framework/outlet.h"
#include "framework/path.h"
#include "framework/port.h"
#include "framework/predefined_symbols.h"
#include "framework/preset.h"
#include "framework/queue.h"
#include "framework/reference_page.h"
#include "framework/symbol.h"
#include "framework/timer.h"
#include "framework/ui_callbacks.h"
#include "framework/ui_operator.h"
#include "framework/ui_operator_base.h"
#include "framework/vector_operator.h"

// Defines the library's entry point for the user class T. Use once, in T's main source file, at
// namespace scope; the file's name gives the host class name (class_name_from_path).
#define MIRT_EXPORT_CLASS(T)                                                   \
    extern "C" __attribute__((visibility("default"))) void ext_main(void* r) { \
        ::quaddle::mirt::wrap_class<T>(#T, __FILE__, r, nullptr);              \
    }
