// console.h -- the host console: every posted line and error, in order, with its object, handed
// to the host's console driver (host_kit/console_driver.h) as it is posted.
#pragma once

#include <string>
#include <vector>

namespace host_kit {

enum class console_level { post, warning, error };

struct console_line {
    console_level level;
    void* object;           // the object it is attributed to, or nullptr
    std::string class_name; // that object's class name, or ""
    std::string text;
};

// Posts a line: the installed console driver gets it before this returns. object may be null or
// any pointer (its class name is looked up, never read through the pointer). Any thread.
void console_write(console_level level, void* object, const std::string& text);

inline void console_error(void* object, const std::string& text) { console_write(console_level::error, object, text); }

// Keeps a line in the kit's log, as a host's console driver may (the stand-in driver keeps each).
// Any thread.
void console_keep(console_line line);

// Every line kept since the start or the last clear. Any thread.
std::vector<console_line> console_lines();
// Forgets every line, and the memory they took. Any thread.
void console_clear();

} // namespace host_kit
