// argument.h -- a creation argument that a user class declares, for its reference page.
//
// Declaring one documents what the box text may carry after the class name; the framework does
// not parse creation arguments through it. Like every framework member it enters itself into its
// owner's table (object_base::arguments) from its constructor, in declaration order.
//
// Threads: built and destroyed with the owner on the main thread; read afterwards on any thread.
#pragma once

#include "framework/object_base.h"
#include "framework/symbol.h"

#include <string>
#include <utility>

namespace quaddle::mirt {

class argument_base {
public:
    // Main thread: from the owner's constructor.
    argument_base(object_base* owner, const symbol& name, std::string description, bool required)
        : name_{name}, description_{std::move(description)}, required_{required} {
        owner->arguments().push_back(this);
    }

    argument_base(const argument_base&) = delete;
    argument_base& operator=(const argument_base&) = delete;
    virtual ~argument_base() = default;

    // Any thread.
    const symbol& name() const { return name_; }
    const std::string& description() const { return description_; }
    bool required() const { return required_; }
    // The value type as the page shows it ("long", "float64", "symbol"...); "" for none.
    // Any thread.
    virtual std::string type_text() const = 0;

private:
    symbol name_;
    std::string description_;
    bool required_;
};

// An argument whose type text is given at declaration.
class argument : public argument_base {
public:
    // Main thread: from the owner's constructor.
    argument(object_base* owner, const symbol& name, std::string description, bool required, std::string type_text = {})
        : argument_base{owner, name, std::move(description), required}, type_text_{std::move(type_text)} {}

    std::string type_text() const override { return type_text_; }

private:
    std::string type_text_;
};

} // namespace quaddle::mirt
