// A live scope in the reference host (norv.scope~, or the class NORV_FUZZ_CLASS names), as a
// patch drives it: any atom list to any of its attributes through the host's setter or as a
// message, interleaved with audio blocks, timer ticks, paints, resizes and second views. Nothing
// may crash, hang, leak or touch memory it does not own, and whatever was set, the box must still
// paint a picture of its size.
#include "fuzz/scope_in_host.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) { scope_fuzz::fail("scope attribute fuzz", what); }

constexpr double inf = std::numeric_limits<double>::infinity();
// any_atom and the resize case pick from this table by remainder, so moving, adding or removing an
// entry changes what a stored input does. The last two are 2^63, one past the largest 64-bit
// integer, and -2^63, which still fits one.
constexpr double numbers[] = {0.0,
                              1.0,
                              -1.0,
                              0.5,
                              2.0,
                              3.0,
                              4.0,
                              7.0,
                              10.0,
                              11.0,
                              100.0,
                              101.0,
                              441.0,
                              1e3,
                              44100.0,
                              65536.0,
                              1e6,
                              1e9,
                              1e300,
                              -1e300,
                              inf,
                              -inf,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::denorm_min(),
                              -0.0,
                              1e-9,
                              1e-20,
                              0.999,
                              -2.5,
                              9.2233720368547758e18,
                              -9.2233720368547758e18};
// The ends of the 32-bit and 64-bit ranges are here because a narrowing or a sum of one more shows
// up there first.
constexpr std::int64_t integers[] = {0,
                                     1,
                                     -1,
                                     2,
                                     3,
                                     4,
                                     10,
                                     100,
                                     101,
                                     512,
                                     44100,
                                     65535,
                                     std::numeric_limits<std::int32_t>::max(),
                                     std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::int64_t>::min()};
// Besides names, the table holds the empty string, symbols that read like numbers, and two bytes
// that are not valid UTF-8.
const char* const words[] = {"",
                             "off",
                             "horizontal",
                             "vertical",
                             "horizontal and vertical",
                             "history",
                             "trigger",
                             "up",
                             "down",
                             "both",
                             "farthest",
                             "average",
                             "auto",
                             "normal",
                             "single",
                             "nan",
                             "1",
                             "-1",
                             "bang",
                             "active",
                             "samples",
                             "\xff\xfe",
                             "a very long word that is not any enumeration name of the scope at all"};

// Hands out the input byte by byte. Past the end it gives zeros and stays put, so an operation cut
// short still completes: a lone byte 0 becomes attribute 0 set with an empty list.
struct reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool done() const { return at >= size; }
    std::uint8_t next() { return at < size ? data[at++] : 0; }
};

// Takes exactly two bytes whatever the kind, so changing one atom's kind leaves the meaning of the
// following bytes alone.
host_atom any_atom(reader& in) {
    const std::uint8_t kind = in.next();
    const std::uint8_t pick = in.next();
    switch (kind % 4) {
    case 0:
        return zelk::float_atom(numbers[pick % std::size(numbers)]);
    case 1:
        return zelk::long_atom(integers[pick % std::size(integers)]);
    case 2:
        return zelk::symbol_atom(words[pick % std::size(words)]);
    default:
        // Steps of 1/16 from -8 (pick 0) to 7.9375 (pick 255), for values between the table's
        // entries.
        return zelk::float_atom((static_cast<int>(pick) - 128) / 16.0);
    }
}

// Looks at every atom, not just the first, so a large value anywhere in a list for "samples"
// rejects the whole list. Infinity is rejected too, while negative sizes pass.
bool too_large_a_capture(const std::string& name, const zelk::atom_list& values) {
    if (name != "samples") return false;
    for (const host_atom& a : values) {
        const double v = host_atom_get_float(&a);
        if (v > scope_fuzz::largest_capture) return true; // NaN is not a size: it goes through
    }
    return false;
}

// Read from the class description on the first call and kept for the process, so the host must be
// set up before that call. The order of the names decides which attribute a byte selects.
const std::vector<std::string>& attribute_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const zelk::attribute_info& a :
             zelk::describe_class(zelk::find_class(scope_fuzz::fuzzed_class)).attributes)
            out.push_back(a.name);
        return out;
    }();
    return names;
}

// Compares the pixel count with the picture's own width and height; the colours are not looked at.
// The cast comes before the multiplication, so the product is formed at least as wide as size_t.
void check_picture(void* view) {
    const zelk::image picture = zelk::view_image(view);
    if (picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height) fail("picture size");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scope_fuzz::set_up_host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Repeated here because a driver may call this function without LLVMFuzzerInitialize, as
    // replay_main.cpp does.
    scope_fuzz::set_up_host();
    const std::vector<std::string>& names = attribute_names();
    void* scope = zelk::create_object(scope_fuzz::fuzzed_class);
    if (scope == nullptr) fail("cannot create the scope");
    // The phase comes from the absolute frame number, so the sine runs on unbroken from block to
    // block, with a period of about 126 samples.
    zelk::connect_signal(scope, 0, [](double* out, int frames, std::int64_t first) {
        for (int i = 0; i < frames; ++i) out[i] = std::sin(0.05 * static_cast<double>(first + i));
    });
    zelk::dsp_start();

    reader in{data, size};
    // Counts the views box_view can be asked for, the first being index 0; it must grow with each
    // add_view.
    int views = 1;
    // Enough operations to reach any state; more would only make one input slow.
    for (int ops = 0; ops < 256 && !in.done(); ++ops) {
        const std::uint8_t op = in.next();
        // Bytes 10, 0, 1, 1, 4 give 10 % 8 = 2, a message to the first attribute with one atom:
        // kind 1, pick 4, the integer 3.
        switch (op % 8) {
        case 0:
        case 1:
        case 2: {
            const std::string& name = names[in.next() % names.size()];
            zelk::atom_list values(in.next() % 6);
            for (host_atom& a : values) a = any_atom(in);
            // The atoms are already read at this point, so skipping the call does not shift the
            // operations that follow.
            if (too_large_a_capture(name, values)) break;
            // As the inspector sets it, or as a message box sends it.
            if (op % 8 == 2)
                zelk::send_message(scope, name, values);
            else
                zelk::attr_set(scope, name, values);
            break;
        }
        case 3:
            zelk::advance(in.next() % 50); // audio blocks, drains and timed repaints
            break;
        case 4:
            zelk::paint_view(zelk::box_view(scope, in.next() % views));
            break;
        case 5: {
            // A first byte divisible by 8 takes the width from the table; otherwise a second byte
            // gives 0 to 510. The limit below is written as a negated >= because every comparison
            // with NaN is false: a plain < would drop NaN widths.
            const double width = in.next() % 8 == 0 ? numbers[in.next() % std::size(numbers)] : in.next() * 2.0;
            const double height = in.next() * 1.5;
            // Sizes stay below what would only make the run slow; NaN and negatives go through.
            if (!(std::fabs(width) >= 600) && !(height >= 600)) zelk::set_box_size(scope, width, height);
            break;
        }
        case 6:
            // At the cap the operation reads no further bytes; below it, it takes three, for a
            // view 100 to 355 wide and 30 to 285 high at one of three scales.
            if (views < 3) {
                const double scales[] = {1.0, 2.0, 0.5};
                zelk::add_view(scope, host_rect{0, 0, 100.0 + in.next(), 30.0 + in.next()}, scales[in.next() % 3]);
                ++views;
            }
            break;
        default:
            // The result is dropped: the call is there to run the getter in whatever state the
            // scope has reached.
            zelk::attr_get(scope, names[in.next() % names.size()]);
            break;
        }
    }
    zelk::advance(45);
    // Covers every view, including those no operation painted, and paints each before its picture
    // is measured.
    for (int v = 0; v < views; ++v) {
        zelk::paint_view(zelk::box_view(scope, v));
        check_picture(zelk::box_view(scope, v));
    }
    zelk::dsp_stop();
    zelk::free_object(scope);
    // Inputs share one process, so console messages would otherwise pile up from one to the next.
    zelk::console_clear();
    return 0;
}
