// attribute.h -- attribute<T, thread_policy, limit, repetition_policy>: a typed attribute, and
// the two routines through which the host reads and writes attributes of an instance.
//
// Value types: signed and unsigned integers, bool, enumerations (with value names), double (or
// float), std::vector<double>, and symbol.
//
//   attribute<bool> active{this, "active", true, "Active", "The active state"};
//   attribute<double, thread_policy::main_thread_only, limit::clamp> interval{
//       this, "interval", 40.0, "Update Interval", "...", atoms{0, 1e9}, setter};
//   attribute<grid_mode> grid{this, "grid", grid_mode::off, {"off", "on"}, "Grid", "..."};
#pragma once

#include "framework/atom.h"
#include "framework/attribute_base.h"
#include "framework/attribute_styles.h"
#include "framework/errors.h"
#include "framework/function.h"
#include "framework/host_method_call.h"
#include "framework/object_base.h"
#include "framework/predefined_symbols.h"
#include "framework/symbol.h"
#include "host/host.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quaddle::mirt {

// When a set made off the main thread may be applied where it is made: follow_owner also accepts
// the owner's "handle on the calling thread" answer; main_thread_only does not.
enum class thread_policy : int { follow_owner = 0, main_thread_only = 1 };

// With clamp, the first atom of every set is clamped to the two-value range given at
// construction before it is applied.
enum class limit : int { none = 0, clamp = 1 };

namespace detail {

template <class T>
struct is_double_sequence : std::false_type {};
template <class A>
struct is_double_sequence<std::vector<double, A>> : std::true_type {};

enum class value_kind { integer, boolean, real, enumeration, sequence, name };

template <class T>
constexpr value_kind kind_of() {
    if constexpr (std::is_same_v<T, bool>)
        return value_kind::boolean;
    else if constexpr (std::is_enum_v<T>)
        return value_kind::enumeration;
    else if constexpr (std::is_integral_v<T>)
        return value_kind::integer;
    else if constexpr (std::is_floating_point_v<T>)
        return value_kind::real;
    else if constexpr (is_double_sequence<T>::value)
        return value_kind::sequence;
    else if constexpr (std::is_same_v<T, symbol>)
        return value_kind::name;
    else
        static_assert(sizeof(T) == 0, "attribute<T>: unsupported value type");
}

} // namespace detail

template <class T, thread_policy policy = thread_policy::follow_owner, limit limiting = limit::none,
          int repetition_policy = 2>
class attribute : public attribute_base {
    static_assert(repetition_policy == 2, "every set is applied, equal or not");
    static constexpr detail::value_kind stored_kind = detail::kind_of<T>();
    static constexpr bool is_enumeration = stored_kind == detail::value_kind::enumeration;

public:
    // All forms: main thread, from the owner's constructor. The default passes through the
    // setter like any set.
    attribute(object_base* owner_object, const std::string& attribute_name, T initial_value,
              const std::string& title_text, const std::string& description_text) requires(!is_enumeration)
        : attribute{owner_object, attribute_name, std::move(initial_value), title_text, description_text,
                    atoms{},      function{}} {}

    attribute(object_base* owner_object, const std::string& attribute_name, T initial_value,
              const std::string& title_text, const std::string& description_text,
              const atoms& range_atoms) requires(!is_enumeration)
        : attribute{owner_object, attribute_name, std::move(initial_value), title_text, description_text,
                    range_atoms,  function{}} {}

    attribute(object_base* owner_object, const std::string& attribute_name, T initial_value,
              const std::string& title_text, const std::string& description_text,
              function setter_function) requires(!is_enumeration)
        : attribute{owner_object,     attribute_name, std::move(initial_value),  title_text,
                    description_text, atoms{},        std::move(setter_function)} {}

    attribute(object_base* owner_object, const std::string& attribute_name, T initial_value,
              const std::string& title_text, const std::string& description_text, const atoms& range_atoms,
              function setter_function) requires(!is_enumeration)
        : attribute_base{owner_object, attribute_name}, value{initial_value}, default_value{initial_value} {
        construct(title_text, description_text, range_atoms, {}, std::move(setter_function));
    }

    // Enumerations: the value names in index order; the value is an index into them.
    attribute(object_base* owner_object, const std::string& attribute_name, T initial_value,
              std::vector<std::string> value_names, const std::string& title_text,
              const std::string& description_text) requires is_enumeration
        : attribute_base{owner_object, attribute_name},
          value{initial_value},
          default_value{initial_value} {
        construct(title_text, description_text, atoms{}, std::move(value_names), function{});
    }

    // Frees the queue element first: a set still pending is dropped with it. Main thread.
    ~attribute() override { host_queue_free(deferred_set.element); }

    // The current value. Main thread (or wherever the owner lets values be applied).
    const T& get_value() const { return value; }
    operator const T&() const { return value; }

    attribute& assign(const atoms& args) override {
        set(args, false);
        return *this;
    }

    void set(const atoms& args, bool override_readonly = false) override {
        if (readonly && !override_readonly) return;
        if (args.empty()) {
            // A name sent without values: nothing to apply, and nothing changes.
            host_object_error(owner->host_object(), (name.str() + ": no value given").c_str());
            return;
        }
        route(args, policy == thread_policy::follow_owner, deferred_set);
        notify_value_modified();
    }

    atoms get() const override { return getter ? getter() : value_atoms(value); }

    std::string range_text() const override {
        std::ostringstream out;
        if constexpr (is_enumeration) {
            for (const std::string& n : enum_names) out << '"' << n << "\" ";
        } else {
            for (const T& element : typed_range) {
                out << '"';
                write_element(out, element);
                out << "\" ";
            }
        }
        return out.str();
    }

    void create(host_class* cls, host_method get_routine, host_method set_routine, bool /*matrix*/) override {
        create_host_attribute(cls, get_routine, set_routine, stored_kind == detail::value_kind::sequence);
    }

    std::string default_text() const override { return atoms_to_text(value_atoms(default_value)); }

    // Fields, in this order.
    T value;                             // written only by apply()
    T default_value;                     // as given at construction
    atoms range;                         // as given at construction; never changed
    std::vector<T> typed_range;          // range read as T; enumerations: 0 to n - 1
    std::vector<std::string> enum_names; // enumeration value names in index order
    deferred_set_record deferred_set;

protected:
    void apply(const atoms& given) override {
        if constexpr (stored_kind == detail::value_kind::sequence) {
            const atoms& source = setter ? setter(given, -1) : given;
            T next;
            next.reserve(source.size());
            for (const atom& a : source) next.push_back(static_cast<double>(a));
            value = std::move(next);
        } else {
            if (given.empty()) return;
            atoms args = given;
            if constexpr (limiting == limit::clamp) clamp_first(args);
            if (setter) {
                // A setter that answers nothing leaves the value as it was.
                const atoms result = setter(args, -1);
                if (!result.empty()) value = from_setter_result(result.front());
                return;
            }
            if constexpr (is_enumeration) {
                if (args.front().kind() == HOST_ATOM_SYMBOL) {
                    const symbol wanted = args.front();
                    for (std::size_t i = 0; i < enum_symbols_.size(); ++i) {
                        if (enum_symbols_[i] == wanted) {
                            value = static_cast<T>(i);
                            return;
                        }
                    }
                    return; // names no value: unchanged
                }
                clamp_enum_index(static_cast<int64_t>(args.front()));
            } else {
                value = read_as_value(args.front());
            }
        }
    }

private:
    void construct(const std::string& title_text, const std::string& description_text, const atoms& range_atoms,
                   std::vector<std::string> value_names, function setter_function) {
        deferred_set.attribute = this;
        deferred_set.element = host_queue_new(&deferred_set, deferred_set_callback);
        owner->attributes()[name.str()] = this;

        switch (stored_kind) {
        case detail::value_kind::real:
        case detail::value_kind::sequence:
            type = sym_float64;
            style = plain_value_style(name);
            break;
        case detail::value_kind::integer:
            type = sym_long;
            style = plain_value_style(name);
            break;
        case detail::value_kind::boolean:
            type = sym_long;
            style = attribute_style::onoff;
            break;
        case detail::value_kind::enumeration:
            type = sym_long;
            style = attribute_style::enumindex;
            break;
        case detail::value_kind::name:
            type = sym_symbol;
            style = plain_value_style(name);
            break;
        }

        title = symbol{title_text};
        description = description_text;

        range = range_atoms;
        if constexpr (is_enumeration) {
            enum_names = std::move(value_names);
            for (std::size_t i = 0; i < enum_names.size(); ++i) {
                typed_range.push_back(static_cast<T>(i));
                enum_symbols_.emplace_back(enum_names[i]);
            }
        } else {
            for (const atom& a : range) typed_range.push_back(read_as_value(a));
        }
        if constexpr (limiting == limit::clamp) {
            if (typed_range.size() < 2) report_error(name.str() + ": a clamped attribute needs a range of two values");
        }
        setter = std::move(setter_function);

        route(value_atoms(default_value), policy == thread_policy::follow_owner, deferred_set);
        notify_value_modified();
    }

    // Integers, bools and enumeration indices: one integer atom; doubles: one float atom;
    // sequences: one float atom per element; symbols: one symbol atom.
    static atoms value_atoms(const T& v) {
        if constexpr (stored_kind == detail::value_kind::sequence)
            return to_atoms(std::vector<double>(v.begin(), v.end()));
        else
            return atoms{atom{v}};
    }

    static T read_as_value(const atom& a) {
        if constexpr (stored_kind == detail::value_kind::sequence)
            return T{static_cast<double>(a)};
        else if constexpr (stored_kind == detail::value_kind::real)
            return static_cast<T>(static_cast<double>(a));
        else if constexpr (stored_kind == detail::value_kind::name)
            return static_cast<symbol>(a);
        else if constexpr (stored_kind == detail::value_kind::boolean)
            return static_cast<int64_t>(a) != 0;
        else
            return static_cast<T>(static_cast<int64_t>(a));
    }

    T from_setter_result(const atom& a) const {
        if constexpr (is_enumeration)
            return clamped_index(static_cast<int64_t>(a));
        else
            return read_as_value(a);
    }

    T clamped_index(int64_t index) const {
        const auto n = static_cast<int64_t>(enum_names.size());
        if (index < 0 || n == 0) return static_cast<T>(0);
        return static_cast<T>(index >= n ? n - 1 : index);
    }

    void clamp_enum_index(int64_t index) {
        if (!enum_names.empty()) value = clamped_index(index);
    }

    // Clamps the first atom to typed_range and writes it back: above high gives high, otherwise
    // below low gives low (so with low > high every value ends at one of the bounds); a NaN
    // passes unchanged.
    void clamp_first(atoms& args) const {
        if (typed_range.size() < 2) return;
        const T low = typed_range[0];
        const T high = typed_range[1];
        if constexpr (stored_kind == detail::value_kind::real) {
            double v = static_cast<double>(args.front());
            if (v > static_cast<double>(high))
                v = static_cast<double>(high);
            else if (static_cast<double>(low) > v)
                v = static_cast<double>(low);
            args.front() = atom{v};
        } else if constexpr (stored_kind == detail::value_kind::integer) {
            // Compared at the atom's full width, so that a value beyond T's range clamps
            // rather than wrapping first.
            int64_t v = static_cast<int64_t>(args.front());
            if (static_cast<int64_t>(high) < v)
                v = static_cast<int64_t>(high);
            else if (v < static_cast<int64_t>(low))
                v = static_cast<int64_t>(low);
            args.front() = atom{v};
        }
    }

    static void write_element(std::ostream& out, const T& element) {
        if constexpr (stored_kind == detail::value_kind::integer)
            out << static_cast<int64_t>(element);
        else if constexpr (stored_kind == detail::value_kind::boolean)
            out << (element ? 1 : 0);
        else if constexpr (stored_kind == detail::value_kind::sequence) {
            for (std::size_t i = 0; i < element.size(); ++i) out << (i == 0 ? "" : " ") << element[i];
        } else if constexpr (stored_kind == detail::value_kind::name)
            out << element.c_str();
        else
            out << element;
    }

    std::vector<symbol> enum_symbols_; // the symbols of enum_names, interned at construction
};

namespace detail {

// The attribute an instance's host routine is about: the host attribute object tells its name.
inline attribute_base* find_host_attribute(void* object, void* host_attribute) {
    object_base* const base = object_base::from_host(object);
    if (base == nullptr || host_attribute == nullptr) return nullptr;
    const auto getname = find_host_method<host_symbol*(void*)>(host_attribute, sym_getname);
    if (getname == nullptr) return nullptr;
    host_symbol* const attribute_name = getname(host_attribute);
    if (attribute_name == nullptr) return nullptr;
    return base->find_attribute(attribute_name->name);
}

} // namespace detail

// Host getter of every attribute: fills (*count, *atoms) with the value, reusing the caller's
// array when its count matches and allocating one (host_mem_alloc) otherwise. Non-zero when the
// array cannot be had or the attribute's getter fails. Any thread (the inspector: main thread).
inline host_err attribute_getter_callback(void* object, void* host_attribute, int32_t* count, host_atom** values) {
    if (count == nullptr || values == nullptr) return 1;
    attribute_base* const attribute = detail::find_host_attribute(object, host_attribute);
    if (attribute == nullptr) return 0;
    atoms v;
    try {
        v = attribute->get();
    } catch (const std::exception& e) {
        host_object_error(object, e.what());
        return 1;
    }
    const auto n = static_cast<int32_t>(v.size());
    if (*count != n || *values == nullptr) {
        if (*count != 0 && *values != nullptr) {
            host_mem_free(*values);
            *values = nullptr;
        }
        *count = 0;
        if (n == 0) return 0;
        *values = static_cast<host_atom*>(host_mem_alloc(sizeof(host_atom) * v.size()));
        if (*values == nullptr) return 1;
        *count = n;
    }
    for (std::size_t i = 0; i < v.size(); ++i) (*values)[i] = v[i].raw();
    return 0;
}

// Host setter of every attribute: sets the attribute from the host's atoms, readonly respected.
// Any thread: the set path decides where the value is applied.
inline host_err attribute_setter_callback(void* object, void* host_attribute, int32_t count, host_atom* values) {
    attribute_base* const attribute = detail::find_host_attribute(object, host_attribute);
    if (attribute == nullptr) return 0;
    try {
        attribute->set(to_atoms(count, values), false);
    } catch (const std::exception& e) {
        host_object_error(object, e.what());
        return 1;
    }
    return 0;
}

} // namespace quaddle::mirt
