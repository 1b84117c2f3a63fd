// object.h -- object<T>: binds a user class to the framework.
//
// A user class derives from object<T> (T being itself) and gets its object base, its answers to
// the framework's class queries (derived from T at compile time), and three console loggers.
//
// What T may declare (all optional):
//   static constexpr const char* class_tags                 -- comma-separated tags ("ui")
//   static constexpr bool class_apply_attributes_on_calling_thread
//   static constexpr bool class_handle_on_calling_thread
//   static constexpr bool class_box_no_grow
//   static constexpr bool class_box_transparent
// Absent members answer "" and false.
#pragma once

#include "framework/object_base.h"
#include "framework/ui_operator_base.h"
#include "host/host.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace quaddle::mirt {

// Text written to a logger reaches the host console one line at a time: each complete line is
// posted when its newline is written, and a last unfinished line when the logger goes.
// Kind 0 posts, 1 warns, 2 posts an error; lines are attributed to the owner's host object.
// Main thread.
class console_logger {
public:
    enum kind : int32_t { post = 0, warning = 1, error = 2 };

    console_logger(object_base* owner, int32_t kind) : owner_{owner}, kind_{kind} {}
    console_logger(const console_logger&) = delete;
    console_logger& operator=(const console_logger&) = delete;
    ~console_logger() { flush(); }

    template <class V>
    console_logger& operator<<(const V& value) {
        stream_ << value;
        post_complete_lines();
        return *this;
    }

    // Posts whatever is written, ended or not.
    void flush() {
        post_complete_lines();
        const std::string rest = stream_.str();
        if (!rest.empty()) emit(rest);
        stream_.str({});
    }

private:
    void post_complete_lines() {
        std::string text = stream_.str();
        std::string::size_type start = 0;
        for (auto nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
            emit(text.substr(start, nl - start));
            start = nl + 1;
        }
        if (start != 0) {
            stream_.str(text.substr(start));
            stream_.seekp(0, std::ios::end);
        }
    }

    void emit(const std::string& line) const {
        void* const object = owner_ != nullptr ? owner_->host_object() : nullptr;
        switch (kind_) {
        case warning:
            host_object_warn(object, line.c_str());
            break;
        case error:
            host_object_error(object, line.c_str());
            break;
        default:
            host_object_post(object, line.c_str());
            break;
        }
    }

    object_base* owner_;
    int32_t kind_;
    std::ostringstream stream_;
};

template <class T>
class object : public object_base {
public:
    object() = default;
    ~object() override = default;

    bool apply_attributes_on_calling_thread() const override {
        if constexpr (requires { T::class_apply_attributes_on_calling_thread; })
            return T::class_apply_attributes_on_calling_thread;
        else
            return false;
    }
    bool has_box() const override { return std::is_base_of_v<ui_operator_base, T>; }
    bool box_no_grow() const override {
        if constexpr (requires { T::class_box_no_grow; })
            return T::class_box_no_grow;
        else
            return false;
    }
    bool box_transparent() const override {
        if constexpr (requires { T::class_box_transparent; })
            return T::class_box_transparent;
        else
            return false;
    }
    bool handle_on_calling_thread() const override {
        if constexpr (requires { T::class_handle_on_calling_thread; })
            return T::class_handle_on_calling_thread;
        else
            return false;
    }
    std::vector<std::string> tags() const override { return split_tags(class_tag_text()); }

    // The raw tag text of the class ("" when it declares none). Any thread.
    static std::string class_tag_text() {
        if constexpr (requires { T::class_tags; })
            return T::class_tags;
        else
            return {};
    }

    ui_operator_base* ui_operator_part() override {
        if constexpr (std::is_base_of_v<ui_operator_base, T>)
            return static_cast<ui_operator_base*>(static_cast<T*>(this));
        else
            return nullptr;
    }

    // Console loggers, in this order: post, warning, error.
    console_logger console_post{this, console_logger::post};
    console_logger console_warning{this, console_logger::warning};
    console_logger console_error{this, console_logger::error};
};

} // namespace quaddle::mirt
