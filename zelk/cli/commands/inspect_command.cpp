/*
 * Describes one class from the outside, as a table or as JSON, or lists the classes found on the
 * plug-in search path. parse_inspect fills the options and run_inspect picks the branch:
 * class_list for the list, look_at for a single class. look_at gathers everything into a
 * class_view, taking attributes and messages from the class description and the port texts from an
 * instance it creates and frees. The two formatters, table and json, read only that view and
 * return text, which run_inspect prints. Both branches set up the plug-in search before they look
 * for a class.
 */
#include "zelk/cli/commands/inspect_command.h"

#include "zelk/cli/run/attribute_check.h"
#include "zelk/cli/run/plugin_search.h"
#include "zelk/cli/run/run_options.h"
#include "zelk/cli/text/help_text.h"
#include "zelk/cli/text/json_writer.h"
#include "zelk/cli/text/usage_error.h"
#include "zelk/runtime/zelk.h"

#include <algorithm>
#include <cstdio>

namespace zelk::cli {
namespace {

// One attribute, ready to print. An empty theme_color means that no theme entry was found for it,
// and a size of 1 marks a single value rather than an array.
struct attribute_row {
    std::string name, label, type, style, default_value, theme_color;
    int64_t size = 1;
    std::vector<std::string> enumvals;
    bool save = false;
};

// The index counts from 0, as the runtime does; the table adds 1 when it prints it.
struct port_row {
    int index = 0;
    std::string assist;
};

// All that the output needs, held as plain values, so that table and json can run after the
// instance has been freed.
struct class_view {
    zelk::class_info info;
    std::vector<attribute_row> attributes;
    std::vector<port_row> inlets, outlets;
};

// Arrays the host may pass up to this many elements to are open-ended lists.
constexpr int64_t open_ended = 65535;

// A type of float with size 1 gives "float", with size 4 "float[4]", and from 65535 up "float[]".
std::string type_text(const attribute_row& row) {
    if (row.size == 1) return row.type;
    if (row.size >= open_ended) return row.type + "[]";
    return row.type + "[" + std::to_string(row.size) + "]";
}

// Shared by both outputs. A code without a case here is shown as its decimal number, so an
// unfamiliar type stays visible instead of failing the command.
std::string arg_type_name(int32_t code) {
    switch (code) {
    case HOST_ARG_NONE:
        return "none";
    case HOST_ARG_LONG:
        return "long";
    case HOST_ARG_FLOAT:
        return "float";
    case HOST_ARG_SYMBOL:
        return "symbol";
    case HOST_ARG_VARARGS:
        return "atoms";
    case HOST_ARG_PRIVATE:
        return "host";
    case HOST_ARG_VARARGS_RESULT:
        return "atoms, result";
    default:
        return std::to_string(code);
    }
}

// Entries have the form attribute=colour, and the first match wins. The whole part before the '='
// must equal the attribute: for "bgcolor=x" the first 7 characters are compared with the full
// name, so "bg" does not match. Entries without '=' are skipped.
std::string theme_color_of(const zelk::class_info& info, const std::string& attribute) {
    for (const auto& entry : info.default_colors) {
        size_t equals = entry.find('=');
        if (equals != std::string::npos && entry.compare(0, equals, attribute) == 0) return entry.substr(equals + 1);
    }
    return {};
}

attribute_row describe_attribute(const zelk::class_info& info, const zelk::attribute_info& attribute) {
    attribute_row row;
    row.name = attribute.name;
    row.label = meta_text(attribute, "label");
    row.type = attribute.type;
    row.size = attribute.max_count;
    row.style = meta_text(attribute, "style");
    row.default_value = meta_text(attribute, "default");
    // An attribute with no literal default shows its "defaultname" text in the same column
    // instead.
    if (row.default_value.empty()) row.default_value = meta_text(attribute, "defaultname");
    row.theme_color = theme_color_of(info, attribute.name);
    row.enumvals = enum_names(attribute);
    // Only the exact text "1" counts as saved; a missing or different value reads as no.
    row.save = meta_text(attribute, "save") == "1";
    return row;
}

// Asks the instance through its own "assist" method, which writes the text for one port into a
// buffer. A class without that method gives an empty text, and so does a method that writes
// nothing, because the buffer starts zeroed.
std::string assist_text(void* object, int64_t kind, int64_t index) {
    using assist_routine = void (*)(void*, void*, int64_t, int64_t, char*);
    host_method method = host_object_get_method(object, host_symbol_intern("assist"));
    if (method == nullptr) return {};
    char text[256] = {};
    // The method comes back as a generic pointer and has to be cast to its real signature before
    // the call. The object is passed twice, the second time in the place of the method's second
    // pointer argument.
    reinterpret_cast<assist_routine>(method)(object, object, kind, index, text);
    // Ends the string inside the buffer even if the method used up all 256 bytes, so at most 255
    // characters are returned.
    text[sizeof text - 1] = '\0';
    return text;
}

// Builds the view in an order that matters: the search path before the class is loaded, the class
// description before the settings are checked against it, and the instance last, once the box text
// has passed those checks.
class_view look_at(const inspect_options& options) {
    configure_plugin_search(options.plugin_paths);
    box_text_parts box = split_box_text(options.box_text);
    host_class* cls = load_class(box.class_name);
    class_view view;
    view.info = zelk::describe_class(cls);
    for (const auto& setting : box.settings) check_setting(view.info, setting);
    if (std::string note = unused_arguments_note(box); !note.empty()) warn(note);
    for (const auto& attribute : view.info.attributes)
        view.attributes.push_back(describe_attribute(view.info, attribute));

    // The port texts belong to an instance: make one to ask it.
    void* object = zelk::create_object(options.box_text);
    // An error posted while the box takes its settings means the instance asked about is not
    // the one the box text describes, as in a render.
    bool posted_error = false;
    // Runs before the null test so that, when creation fails, the object's own error lines reach
    // the user ahead of the general message.
    for (const auto& line : zelk::console_lines()) {
        if (line.level != zelk::console_level::error) continue;
        posted_error = true;
        std::fprintf(stderr, "%s: error: %s\n", line.class_name.empty() ? "zelk" : line.class_name.c_str(),
                     line.text.c_str());
    }
    if (object == nullptr) throw usage_error("cannot create '" + options.box_text + "'");
    if (posted_error) {
        // Nothing else owns the instance here, so it is freed by hand before the throw; the
        // console is emptied as on the normal way out.
        zelk::free_object(object);
        zelk::console_clear();
        throw usage_error("the object posted an error while '" + options.box_text + "' was created");
    }
    // The numbers the assist method takes to tell an inlet from an outlet; the port index passed
    // with them counts from 0.
    constexpr int64_t inlet_kind = 1, outlet_kind = 2;
    int inlets = zelk::inlet_count(object);
    for (int i = 0; i < inlets; ++i) view.inlets.push_back({i, assist_text(object, inlet_kind, i)});
    int outlets = zelk::outlet_count(object);
    for (int i = 0; i < outlets; ++i) view.outlets.push_back({i, assist_text(object, outlet_kind, i)});
    zelk::free_object(object);
    zelk::console_clear();
    return view;
}

std::string join(const std::vector<std::string>& names, const char* separator) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : separator) + name;
    return text;
}

// The words of `text` in lines of at most `width` columns (a longer word stands alone).
std::vector<std::string> cell_lines(const std::string& text, size_t width) {
    // Starts with one empty line, so an empty cell still takes up one line and lines.back() is
    // valid from the first word on.
    std::vector<std::string> lines{""};
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        // Leading or repeated spaces produce empty words; dropping them leaves single spaces
        // between the words of a line.
        if (word.empty()) continue;
        std::string& line = lines.back();
        if (line.empty()) {
            line = word;
        } else if (line.size() + 1 + word.size() <= width) {
            line += " " + word;
        } else {
            lines.push_back(word);
        }
    }
    return lines;
}

// Gives the least width a wrapped column can have. It splits on spaces only, as cell_lines does,
// and the two must agree or a cell could come out wider than its column.
size_t longest_word(const std::string& text) {
    size_t longest = 0, run = 0;
    for (char c : text) {
        run = c == ' ' ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

// Rows as aligned columns in `width` columns at most: the columns marked wrappable give up
// width, the widest first, down to their longest word, and their cells wrap onto more lines.
// A row's note (its value list, its theme colour) goes on lines of its own below it, from the
// second column on.
std::string aligned_rows(const std::vector<std::vector<std::string>>& rows, const std::vector<std::string>& notes,
                         const std::vector<bool>& wrappable, size_t width) {
    constexpr size_t indent = 2, gap = 2;
    // Needs at least one row, every row with as many cells as the first, and one entry per row in
    // notes and one per column in wrappable. The heading row that table puts first keeps the list
    // from being empty.
    const size_t columns = rows.front().size();
    std::vector<size_t> widths(columns, 0), narrowest(columns, 0);
    for (const auto& row : rows) {
        for (size_t i = 0; i < columns; ++i) {
            widths[i] = std::max(widths[i], row[i].size());
            // A column that may not wrap gets its full width as its minimum, so the shrinking
            // below never picks it.
            narrowest[i] = std::max(narrowest[i], wrappable[i] ? longest_word(row[i]) : row[i].size());
        }
    }
    auto total = [&] {
        // Counts the left margin and the gaps between columns: six columns cost 2 + 2 * 5 = 12
        // before any text.
        size_t sum = indent + gap * (columns - 1);
        for (size_t w : widths) sum += w;
        return sum;
    };
    // Takes one character at a time from the widest column that can still shrink, the leftmost on
    // a tie. Columns of 10 and 8 that must lose 3 in all go 9, 8, 7 in the first and end at 7 and
    // 8.
    while (total() > width) {
        // The value columns, which is no valid index, stands for "none found". If it is still
        // there after the scan, every column is at its minimum; the loop then stops and the rows
        // stay wider than asked.
        size_t widest = columns;
        for (size_t i = 0; i < columns; ++i) {
            if (widths[i] > narrowest[i] && (widest == columns || widths[i] > widths[widest])) widest = i;
        }
        if (widest == columns) break; // as narrow as the words allow
        --widths[widest];
    }
    std::string out;
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        std::vector<std::vector<std::string>> cells;
        // A row is as tall as its cell with the most lines; the other cells are padded with blanks
        // on the lines they lack.
        size_t height = 1;
        for (size_t i = 0; i < columns; ++i) {
            cells.push_back(wrappable[i] ? cell_lines(row[i], widths[i]) : std::vector<std::string>{row[i]});
            height = std::max(height, cells.back().size());
        }
        for (size_t k = 0; k < height; ++k) {
            std::string line(indent, ' ');
            for (size_t i = 0; i < columns; ++i) {
                const std::string cell = k < cells[i].size() ? cells[i][k] : "";
                line += cell;
                // The min keeps the unsigned subtraction from wrapping around if a cell were wider
                // than its column. The last column gets no padding.
                if (i + 1 < columns) line.append(widths[i] - std::min(widths[i], cell.size()) + gap, ' ');
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out += line + "\n";
        }
        // The note lines up with the second column: with a first column 10 wide it starts after 2
        // + 10 + 2 = 14 spaces.
        if (!notes[r].empty()) out += wrap_text(notes[r], indent + widths[0] + gap, width);
    }
    return out;
}

std::string table(const class_view& view) {
    std::vector<std::vector<std::string>> rows{{"NAME", "LABEL", "TYPE", "STYLE", "DEFAULT", "SAVE"}};
    // The heading row has an empty note, so that notes and rows keep the same indexes.
    std::vector<std::string> notes{""};
    for (const auto& a : view.attributes) {
        std::string note;
        if (!a.enumvals.empty()) note = "values: " + join(a.enumvals, " | ");
        // With both parts present the note reads "values: a | b; default from the theme: x"; with
        // one, the "; " is left out.
        if (!a.theme_color.empty())
            note += (note.empty() ? "" : "; ") + std::string("default from the theme: ") + a.theme_color;
        notes.push_back(note);
        rows.push_back({a.name, a.label, type_text(a), a.style, a.default_value, a.save ? "yes" : "no"});
    }
    std::string out = view.info.name + "  (" +
                      (view.info.name_space.empty() ? std::string("unregistered") : view.info.name_space + " class") +
                      (view.info.audio_box ? ", audio" : "") + ")\n\nATTRIBUTES\n";
    // NAME, TYPE, STYLE and SAVE stay whole: they are what a reader scans for.
    out += aligned_rows(rows, notes, {false, true, false, false, true, false}, help_width);

    out += "\nMESSAGES\n";
    // Starts from the heading's own length, so the column fits even when there are no messages. As
    // the maximum over all names, it also keeps the subtraction in message_row from going below
    // zero.
    size_t name_width = std::string_view("NAME").size();
    for (const auto& m : view.info.methods) name_width = std::max(name_width, m.name.size());
    auto message_row = [&](const std::string& name, const std::string& arguments) {
        out += "  " + name + std::string(name_width - name.size() + 2, ' ') + arguments + "\n";
    };
    message_row("NAME", "ARGUMENTS");
    for (const auto& m : view.info.methods) {
        // Messages only the host sends; a patch (and --send) cannot.
        message_row(m.name, m.arg_type == HOST_ARG_PRIVATE ? "(from the host only)" : arg_type_name(m.arg_type));
    }
    auto ports = [&](const char* title, const std::vector<port_row>& list) {
        out += std::string("\n") + title + "\n";
        if (list.empty()) out += "  (none)\n";
        for (const auto& p : list) {
            // Counted from 1, as `zelk render --outlets` and --channel count them.
            std::string number = "  " + std::to_string(p.index + 1);
            // The text is wrapped with an indent two wider than the number, and the number then
            // overwrites the start of that indent. For the first port "  1" replaces 3 of 5
            // spaces, which leaves a gap of two and lines up any further lines with the text.
            std::string text = wrap_text(p.assist, number.size() + 2);
            out += text.empty() ? number + "\n" : text.replace(0, number.size(), number);
        }
    };
    ports("INLETS", view.inlets);
    ports("OUTLETS", view.outlets);
    return out;
}

// Carries the same view as the table but in raw form: size stays a number even for open-ended
// lists, messages only the host sends have the type "host", and port indexes count from 0 where
// the table counts from 1.
std::string json(const class_view& view) {
    json_writer out;
    out.begin_object();
    out.key("class").value(view.info.name);
    out.key("namespace").value(view.info.name_space);
    out.key("audio").value(view.info.audio_box);
    out.key("attributes").begin_array();
    for (const auto& a : view.attributes) {
        out.begin_object();
        out.key("name").value(a.name);
        out.key("label").value(a.label);
        out.key("type").value(a.type);
        out.key("size").value(a.size);
        out.key("style").value(a.style);
        out.key("default").value(a.default_value);
        out.key("theme_color").text_or_null(a.theme_color);
        out.key("enumvals").begin_array();
        for (const auto& name : a.enumvals) out.value(name);
        out.end_array();
        out.key("save").value(a.save);
        out.end_object();
    }
    out.end_array();
    out.key("messages").begin_array();
    for (const auto& m : view.info.methods) {
        out.begin_object().key("name").value(m.name).key("arg_type").value(arg_type_name(m.arg_type)).end_object();
    }
    out.end_array();
    auto ports = [&](const char* key, const std::vector<port_row>& list) {
        out.key(key).begin_array();
        for (const auto& p : list)
            out.begin_object().key("index").value(p.index).key("assist").value(p.assist).end_object();
        out.end_array();
    };
    ports("inlets", view.inlets);
    ports("outlets", view.outlets);
    out.end_object();
    return out.text();
}

} // namespace

namespace {

// Creates no object: it only sets up the search and prints the names in the order they are
// returned. An empty result gives an empty array or no text at all.
std::string class_list(const inspect_options& options) {
    configure_plugin_search(options.plugin_paths);
    const std::vector<std::string> names = classes_on_search_path();
    std::string text;
    if (options.json) {
        json_writer out;
        out.begin_array();
        for (const auto& name : names) out.value(name);
        out.end_array();
        return out.text();
    }
    for (const auto& name : names) text += name + "\n";
    return text;
}

} // namespace

// The whole text is built before anything is printed, so a usage_error thrown on the way leaves
// standard output empty. With --list the box text is not looked at.
int run_inspect(const inspect_options& options) {
    std::string text;
    if (options.list) {
        text = class_list(options);
    } else {
        class_view view = look_at(options);
        text = options.json ? json(view) : table(view);
    }
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

// Read twice, by parse_inspect for the words and by inspect_doc for the help, so an option added
// here appears in both.
const std::vector<option_entry<inspect_options>>& inspect_option_table() {
    using o = inspect_options;
    static const std::vector<option_entry<inspect_options>> table{
        {{"--json", nullptr, nullptr, "print one JSON object instead of the table"},
         [](o& i, const std::string&) { i.json = true; }},
        {{"--list", nullptr, nullptr,
          "print the classes found on the plug-in search path instead, one a line (with --json, as an array)"},
         [](o& i, const std::string&) { i.list = true; }},
        {{"--path", "-p", "DIR", "also look for plug-ins in DIR (repeatable)"},
         [](o& i, const std::string& v) { i.plugin_paths.push_back(v); }},
    };
    return table;
}

std::optional<inspect_options> parse_inspect(const std::vector<std::string>& args, size_t first) {
    inspect_options options;
    if (!read_box_command(args, first, "inspect", inspect_option_table(), options)) return std::nullopt;
    // Must come before the default is filled in, while an empty box text still means that none was
    // given.
    if (options.list && !options.box_text.empty()) {
        throw usage_error("--list shows every class: give it no BOX TEXT");
    }
    // With --list the box text stays empty, as no single class is being asked about.
    if (options.box_text.empty() && !options.list) options.box_text = default_box_text;
    return options;
}

namespace {

command_doc inspect_doc() {
    return {
        "inspect",
        "[OPTIONS] ['BOX TEXT']",
        "show a class as the host's inspector does: attributes, messages, ports",
        "Shows the class of BOX TEXT (default 'norv.scope~') as the host's inspector does: every "
        "attribute with its label, type, style, default, value list and save flag, the messages "
        "the class understands, and the inlets and outlets (counted from 1) with the texts an "
        "instance gives for them.",
        docs_of(inspect_option_table()),
        {{"examples",
          "  zelk inspect --list\n"
          "  zelk inspect norv.benchscope~\n"
          "  zelk inspect --json 'norv.scope~ @mode trigger'\n"}},
    };
}

} // namespace

command inspect_command() { return command_row(inspect_doc(), parse_inspect, run_inspect); }

} // namespace zelk::cli
