// atoms.cpp -- atom cells, their text forms, and host memory.
#include "host_kit/atom_text.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace host_kit {

// Converts host_atom cells to and from box text, implements the cell getters and setters with C
// linkage, and backs the host's memory calls with malloc and free. Reading runs from parse_text,
// which splits words and notes whether a quote or backslash was used, to word_atom, which picks
// integer, float or symbol. Writing runs from format_atoms through format_atom. Both directions
// share looks_integer and looks_float, so changing what counts as a number also changes which
// symbols get quoted. No state is kept here; symbols come from host_symbol_intern.
host_symbol* sym(const char* text) { return host_symbol_intern(text); }
host_symbol* sym(const std::string& text) { return host_symbol_intern(text.c_str()); }

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool all_digits(std::string_view s) {
    // An empty string is not a number, so a lone "-" or "+" fails here once its sign is stripped
    // and becomes a symbol.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// "12", "-3", "+4"
bool looks_integer(std::string_view s) {
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    return all_digits(s);
}

// "1.", ".5", "-2.5e3", "1e-3": digits with a point and/or an exponent.
bool looks_float(std::string_view s) {
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    size_t e = s.find_first_of("eE");
    // Without an exponent e is npos, and substr(0, npos) then takes the whole string as the
    // mantissa.
    std::string_view mantissa = s.substr(0, e);
    std::string_view exponent = e == std::string_view::npos ? std::string_view() : s.substr(e + 1);
    size_t dot = mantissa.find('.');
    bool mantissa_ok;
    if (dot == std::string_view::npos) {
        mantissa_ok = all_digits(mantissa);
    } else {
        std::string_view whole = mantissa.substr(0, dot), frac = mantissa.substr(dot + 1);
        // Either side of the point may be missing but not both: "1." and ".5" pass, "." does not.
        mantissa_ok = (whole.empty() || all_digits(whole)) && (frac.empty() || all_digits(frac)) &&
                      !(whole.empty() && frac.empty());
    }
    if (!mantissa_ok) return false;
    // With no exponent only the point makes a float, so "12" is refused here.
    if (e == std::string_view::npos) return dot != std::string_view::npos;
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.remove_prefix(1);
    // "1e" and "1e-" leave no exponent digits, fail here and end up as symbols.
    return all_digits(exponent);
}

host_atom word_atom(const std::string& word, bool literal) {
    host_atom a{};
    if (!literal && looks_integer(word)) {
        int64_t v = 0;
        // from_chars accepts a leading minus but no plus, so "+4" has to be read from the '4'.
        const char* first = word.data() + (word[0] == '+' ? 1 : 0);
        auto [ptr, ec] = std::from_chars(first, word.data() + word.size(), v);
        // 9223372036854775808 is one more than INT64_MAX; from_chars reports it out of range and
        // the word falls through to the float below.
        if (ec == std::errc() && ptr == word.data() + word.size()) {
            host_atom_set_long(&a, v);
            return a;
        }
        host_atom_set_float(&a, std::strtod(word.c_str(), nullptr)); // too big for 64 bits
        return a;
    }
    if (!literal && looks_float(word)) {
        host_atom_set_float(&a, std::strtod(word.c_str(), nullptr));
        return a;
    }
    host_atom_set_symbol(&a, sym(word));
    return a;
}

// An empty symbol would vanish between spaces, and a symbol named "12" would read back as a long,
// so both need quotes.
bool needs_quotes(const char* text) {
    if (text == nullptr || *text == '\0') return true;
    std::string_view s(text);
    for (char c : s)
        if (is_space(c) || c == '"' || c == '\\') return true;
    return looks_integer(s) || looks_float(s);
}

} // namespace

parsed_text parse_text(std::string_view text) {
    parsed_text out;
    size_t i = 0, n = text.size();
    while (i < n) {
        while (i < n && is_space(text[i])) ++i;
        if (i >= n) break;
        std::string word;
        bool literal = false, in_quotes = false;
        // A quote only switches in_quotes and does not end the word, so a"b c"d reads as the
        // single symbol ab cd.
        while (i < n && (in_quotes || !is_space(text[i]))) {
            char c = text[i++];
            // A backslash at the very end has nothing to escape and is kept as an ordinary
            // character by the last branch.
            if (c == '\\' && i < n) {
                word.push_back(text[i++]);
                literal = true;
            } else if (c == '"') {
                in_quotes = !in_quotes;
                literal = true;
            } else {
                word.push_back(c);
            }
        }
        if (in_quotes) out.error = "unterminated quote in \"" + std::string(text) + "\"";
        // The word is added even when empty, which is how a pair of quotes with nothing inside
        // yields the empty symbol.
        out.atoms.push_back(word_atom(word, literal));
    }
    return out;
}

std::string format_atom(const host_atom& atom, bool quote) {
    switch (atom.kind) {
    case HOST_ATOM_LONG:
        return std::to_string(atom.value.l);
    case HOST_ATOM_FLOAT: {
        char buf[64];
        auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, atom.value.f);
        std::string s(buf, ec == std::errc() ? ptr : buf);
        bool has_mark = s.find_first_of(".eEn") != std::string::npos; // "nan", "inf" carry an n
        // to_chars writes the shortest text that reads back exactly, so 2.0 arrives as "2" and
        // leaves as "2.", which looks_float accepts.
        if (!has_mark) s.push_back('.');
        return s;
    }
    case HOST_ATOM_SYMBOL: {
        const char* text = atom.value.s == nullptr ? "" : atom.value.s->name;
        if (!quote || !needs_quotes(text)) return text;
        std::string s = "\"";
        for (const char* p = text; *p; ++p) {
            if (*p == '"' || *p == '\\') s.push_back('\\');
            s.push_back(*p);
        }
        s.push_back('"');
        return s;
    }
    case HOST_ATOM_OBJECT:
        return "<object>";
    default:
        return "<nothing>";
    }
}

std::string format_atoms(const host_atom* atoms, size_t count, bool quote) {
    std::string s;
    for (size_t i = 0; i < count; ++i) {
        if (i) s.push_back(' ');
        s += format_atom(atoms[i], quote);
    }
    return s;
}

} // namespace host_kit

using namespace host_kit;

extern "C" {

void host_atom_set_long(host_atom* atom, int64_t value) {
    if (atom == nullptr) return;
    *atom = host_atom{};
    atom->kind = HOST_ATOM_LONG;
    atom->value.l = value;
}

void host_atom_set_float(host_atom* atom, double value) {
    if (atom == nullptr) return;
    *atom = host_atom{};
    atom->kind = HOST_ATOM_FLOAT;
    atom->value.f = value;
}

void host_atom_set_symbol(host_atom* atom, host_symbol* value) {
    if (atom == nullptr) return;
    *atom = host_atom{};
    atom->kind = HOST_ATOM_SYMBOL;
    // Null becomes the interned empty symbol, so code that follows value.s to its name does not
    // meet the caller's null.
    atom->value.s = value != nullptr ? value : host_symbol_intern("");
}

void host_atom_set_object(host_atom* atom, void* value) {
    if (atom == nullptr) return;
    *atom = host_atom{};
    atom->kind = HOST_ATOM_OBJECT;
    atom->value.o = value;
}

int64_t host_atom_get_long(const host_atom* atom) {
    if (atom == nullptr) return 0;
    if (atom->kind == HOST_ATOM_LONG) return atom->value.l;
    if (atom->kind == HOST_ATOM_FLOAT) {
        double f = atom->value.f;
        if (!(f == f)) return 0; // NaN
        // The bound is 2^63, which a double holds exactly but int64_t cannot. Casting an
        // out-of-range double is undefined, so both ends are clamped before the cast.
        if (f >= 9.2233720368547758e18) return INT64_MAX;
        if (f <= -9.2233720368547758e18) return INT64_MIN;
        return static_cast<int64_t>(f);
    }
    return 0;
}

double host_atom_get_float(const host_atom* atom) {
    if (atom == nullptr) return 0.0;
    if (atom->kind == HOST_ATOM_FLOAT) return atom->value.f;
    if (atom->kind == HOST_ATOM_LONG) return static_cast<double>(atom->value.l);
    return 0.0;
}

host_symbol* host_atom_get_symbol(const host_atom* atom) {
    return (atom != nullptr && atom->kind == HOST_ATOM_SYMBOL) ? atom->value.s : nullptr;
}

void* host_atom_get_object(const host_atom* atom) {
    return (atom != nullptr && atom->kind == HOST_ATOM_OBJECT) ? atom->value.o : nullptr;
}

// Works in two modes. With *text null it allocates a buffer, which the caller releases with
// host_mem_free, and sets *size to the length including the terminator. Otherwise *size is read as
// the room in the caller's buffer and is left unchanged.
host_err host_atoms_to_text(int64_t count, const host_atom* atoms, int32_t* size, char** text, int64_t flags) {
    if (size == nullptr || text == nullptr || count < 0 || (count > 0 && atoms == nullptr)) return 1;
    std::string s = format_atoms(atoms, static_cast<size_t>(count), (flags & 2) != 0);
    if (s.size() + 1 > static_cast<size_t>(INT32_MAX)) return 1;
    if (*text == nullptr) {
        char* buffer = static_cast<char*>(host_mem_alloc(s.size() + 1));
        if (buffer == nullptr) return 1;
        std::memcpy(buffer, s.c_str(), s.size() + 1);
        *text = buffer;
        *size = static_cast<int32_t>(s.size() + 1);
        return 0;
    }
    // The caller's buffer: filled as far as it goes, always terminated; too small is a failure.
    if (*size <= 0) return 1;
    size_t room = static_cast<size_t>(*size);
    // One byte is kept for the terminator: with room 4, "abc" fits, while "hello" is cut to "hel"
    // and returns 1.
    size_t n = s.size() < room ? s.size() : room - 1;
    std::memcpy(*text, s.data(), n);
    (*text)[n] = '\0';
    return s.size() < room ? 0 : 1;
}

// malloc(0) may return null, so one byte is requested instead and null keeps meaning out of
// memory.
void* host_mem_alloc(size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void host_mem_free(void* block) { std::free(block); }

} // extern "C"

namespace host_kit {

// The parse error is dropped here; a caller that has to notice an unterminated quote needs
// parse_text.
atom_list parse_atoms(const std::string& text) { return parse_text(text).atoms; }

std::string atoms_to_string(const atom_list& atoms) { return format_atoms(atoms.data(), atoms.size(), true); }

host_atom long_atom(int64_t value) {
    host_atom a{};
    host_atom_set_long(&a, value);
    return a;
}

host_atom float_atom(double value) {
    host_atom a{};
    host_atom_set_float(&a, value);
    return a;
}

host_atom symbol_atom(const std::string& text) {
    host_atom a{};
    host_atom_set_symbol(&a, sym(text));
    return a;
}

host_atom object_atom(void* object) {
    host_atom a{};
    host_atom_set_object(&a, object);
    return a;
}

} // namespace host_kit
