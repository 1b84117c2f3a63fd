// pd_box.h -- one plug-in instance as a Pd object, and what the adapter's parts share about it.
//
// Pd runs messages, clocks and DSP on one logical thread (its scheduler holds Pd's lock around
// all of them), so nothing here is shared with another thread: the adapter's main, scheduler and
// audio roles all run under that lock, and the perform routine never calls back in.
#pragma once

#include "host/host.h"
#include "host_kit/atom_list.h"
#include "host_kit/console.h"
#include "host_kit/picture.h"

#include <m_pd.h>
#include <string>
#include <utility>
#include <vector>

namespace norv_pd {

// One perform routine the plug-in installed through "dsp_add64" at the last DSP set-up.
struct perform_node {
    host_perform_routine perform = nullptr;
    int64_t flags = 0;
    void* user_data = nullptr;
};

// What a DSP set-up gives a box: Pd's vectors and the wider ones the plug-in reads.
struct audio_state {
    int signal_inlets = 0;           // as host_dsp_setup asked
    bool enabled = false;            // host_dsp_setup called and not freed since
    std::vector<perform_node> nodes; // as installed by the last "dsp64"
    std::vector<t_sample*> pd_ins;   // Pd's inlet vectors, per signal inlet
    std::vector<double> storage;     // signal_inlets * frames, made at set-up, never in perform
    std::vector<double*> ins;        // per inlet, into storage (plus a trailing null)
    int frames = 0;
};

// The Pd side of the box: how it is shown on a canvas.
struct canvas_state {
    bool visible = false; // its items exist on a Tk canvas
    bool selected = false;
    bool image_current = false; // the Tk image shows `shown`
    host_kit::picture shown;    // what the Tk image holds, row for row
    std::string image_name;     // the Tk photo's name, made once the items are drawn
    int drawn_width = 0, drawn_height = 0;
};

struct box_state {
    void* instance = nullptr; // the plug-in object
    t_glist* glist = nullptr; // the canvas the box was made on
    std::vector<t_outlet*> outlets;
    audio_state audio;
    canvas_state canvas;
    // The box text's own words and settings as typed, and the saved attributes' values right after
    // creation: a save writes back what changed since.
    host_kit::atom_list own_args;
    std::vector<std::pair<std::string, host_kit::atom_list>> typed_settings;
    std::vector<std::pair<std::string, host_kit::atom_list>> created_values;
};

// The Pd object. Pd allocates it zeroed with pd_new; `state` is made right after.
struct pd_box {
    t_object obj;
    t_float main_signal; // the main signal inlet's value while no signal reaches it
    box_state* state;
};

// The Pd object of a plug-in instance: the one being created when the instance is not yet
// known (its creation routine makes outlets and inlets), else the one it was bound to.
pd_box* box_of_instance(void* instance);

// The Pd object of a live instance, never the one being created (console lines name objects).
pd_box* pd_box_of_console_object(void* object);

// One console line in Pd's window, an error with its box findable (pd_library.cpp).
void show_line(const host_kit::console_line& line);
// Shows the lines the console driver kept (posted off Pd's thread, or while a box was being
// made). Called at the end of every entry from Pd into the plug-ins.
void relay_console();
// Whether a box's instance is being made (pd_object.cpp).
bool box_being_made();

// Makes a Pd class for a registered plug-in box class (pd_object.cpp).
bool make_pd_class(host_class* cls);

// Paints and shows (pd_canvas.cpp).
void show_new_picture(pd_box* x, const host_kit::picture& picture);
// After a message that may have resized the box: the canvas follows.
void refresh_geometry(pd_box* x);
void write_picture_file(pd_box* x, const char* path);
extern const t_widgetbehavior box_widget;

// Audio (pd_audio.cpp).
void box_dsp(pd_box* x, t_signal** sp);
void forget_audio(void* instance);

} // namespace norv_pd
