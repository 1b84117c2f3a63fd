// argument.h -- a creation argument that a user class declares, for its reference page.
//
// Declaring one documents what the box text may carry after the class name; the framework does
// not parse creation arguments through it. Like every framework member it enters itself into its
// owner's table (object_base::arguments) from its constructor, in declaration order.
//
// Threads: built and destroyed with the owner on the main thread; read afterwards on any thread.
#ifndef QUADDLE_MIRT_ARGUMENT_H
#define QUADDLE_MIRT_ARGUMENT_H

#include "framework/object_base.h"
#include "framework/symbol.h"

#include <string>
#include <utility>

namespace quaddle::mirt {

class argument_base {
public:
    // Main thread, from the owner's constructor.
    argument_base(object_base* owner, const symbol& name, std::string description, bool required)
        : m_name{name}, m_description{std::move(description)}, m_required{required} {
        owner->arguments().push_back(this);
    }

    argument_base(const argument_base&) = delete;
    argument_base& operator=(const argument_base&) = delete;
    virtual ~argument_base() = default;

    // Any thread.
    const symbol& name() const { return m_name; }
    const std::string& description() const { return m_description; }
    bool required() const { return m_required; }
    // The value type as the page shows it ("long", "float64", "symbol"...); "" for none.
    // Any thread.
    virtual std::string type_text() const = 0;

private:
    symbol m_name;
    std::string m_description;
    bool m_required;
};

// An argument whose type text is given at declaration.
class argument : public argument_base {
public:
    // Main thread, from the owner's constructor.
    argument(object_base* owner, const symbol& name, std::string description, bool required,
             std::string type_text = {})
        : argument_base{owner, name, std::move(description), required},
          m_type_text{std::move(type_text)} {}

    std::string type_text() const override { return m_type_text; }

private:
    std::string m_type_text;
};

} // namespace quaddle::mirt

#endif // QUADDLE_MIRT_ARGUMENT_H
