// predefined_symbols.h -- the names the framework interns once, at load.
//
// Each constant is an inline variable initialised dynamically when the module loads, before the
// host calls the entry function. Inline variables are initialised in the order of their
// definitions, ahead of every variable defined after this header in any source file that
// includes it, so other static initialisers may use them. Interning returns one handle per
// text, so the constants are equal to every other symbol of the same text.
//
// Read-only after load; any thread may read them (the audio and scheduler threads use these
// instead of interning).
#pragma once

#include "framework/symbol.h"

namespace quaddle::mirt {

// Empty and host-reserved names.
inline const symbol sym_empty{""};
inline const symbol sym_hash_b{"#B"};
inline const symbol sym_hash_d{"#D"};
inline const symbol sym_hash_p{"#P"};
inline const symbol sym_box{"box"};
inline const symbol sym_nobox{"nobox"};
inline const symbol sym_zelk{"zelk"};

// Kinds of value and message selectors.
inline const symbol sym_bang{"bang"};
inline const symbol sym_float{"float"};
inline const symbol sym_float32{"float32"};
inline const symbol sym_float64{"float64"};
inline const symbol sym_list{"list"};
inline const symbol sym_long{"long"};
inline const symbol sym_symbol{"symbol"};

// Common message and attribute names.
inline const symbol sym__preset{"_preset"};
inline const symbol sym_getmatrix{"getmatrix"};
inline const symbol sym_getname{"getname"};
inline const symbol sym_size{"size"};
inline const symbol sym_time{"time"};
inline const symbol sym_value{"value"};

// Notification names.
inline const symbol sym_attr_modified{"attr_modified"};
inline const symbol sym_binding{"binding"};
inline const symbol sym_buffer_modified{"buffer_modified"};
inline const symbol sym_globalsymbol_binding{"globalsymbol_binding"};
inline const symbol sym_globalsymbol_unbinding{"globalsymbol_unbinding"};
inline const symbol sym_modified{"modified"};
inline const symbol sym_unbinding{"unbinding"};

// Theme colour roles.
inline const symbol sym_active_automation{"active_automation"};
inline const symbol sym_assignment_text_bg{"assignment_text_bg"};
inline const symbol sym_contrast_frame{"contrast_frame"};
inline const symbol sym_control_bg{"control_bg"};
inline const symbol sym_control_fg{"control_fg"};
inline const symbol sym_control_fg_off{"control_fg_off"};
inline const symbol sym_control_fg_off_zombie{"control_fg_off_zombie"};
inline const symbol sym_control_fg_on{"control_fg_on"};
inline const symbol sym_control_fg_on_zombie{"control_fg_on_zombie"};
inline const symbol sym_control_fg_zombie{"control_fg_zombie"};
inline const symbol sym_control_fill_handle{"control_fill_handle"};
inline const symbol sym_control_selection{"control_selection"};
inline const symbol sym_control_text_bg{"control_text_bg"};
inline const symbol sym_control_text_selection{"control_text_selection"};
inline const symbol sym_control_text_zombie{"control_text_zombie"};
inline const symbol sym_control_zombie{"control_zombie"};
inline const symbol sym_dial_fg{"dial_fg"};
inline const symbol sym_dial_fg_zombie{"dial_fg_zombie"};
inline const symbol sym_dial_needle{"dial_needle"};
inline const symbol sym_dial_needle_zombie{"dial_needle_zombie"};
inline const symbol sym_dial_triangle{"dial_triangle"};
inline const symbol sym_focus_frame{"focus_frame"};
inline const symbol sym_freeze_color{"freeze_color"};
inline const symbol sym_gain_reduction_line_color{"gain_reduction_line_color"};
inline const symbol sym_inactive_automation{"inactive_automation"};
inline const symbol sym_input_curve_color{"input_curve_color"};
inline const symbol sym_input_curve_outline_color{"input_curve_outline_color"};
inline const symbol sym_key_assignment{"key_assignment"};
inline const symbol sym_lcd_bg{"lcd_bg"};
inline const symbol sym_lcd_control_fg{"lcd_control_fg"};
inline const symbol sym_lcd_control_fg_alt{"lcd_control_fg_alt"};
inline const symbol sym_lcd_control_fg_zombie{"lcd_control_fg_zombie"};
inline const symbol sym_lcd_frame{"lcd_frame"};
inline const symbol sym_led_bg{"led_bg"};
inline const symbol sym_macro_assigned{"macro_assigned"};
inline const symbol sym_macro_assignment{"macro_assignment"};
inline const symbol sym_macro_title{"macro_title"};
inline const symbol sym_meter_bg{"meter_bg"};
inline const symbol sym_midi_assignment{"midi_assignment"};
inline const symbol sym_numbox_triangle{"numbox_triangle"};
inline const symbol sym_output_curve_color{"output_curve_color"};
inline const symbol sym_output_curve_outline_color{"output_curve_outline_color"};
inline const symbol sym_retro_display_scale_text{"retro_display_scale_text"};
inline const symbol sym_selection{"selection"};
inline const symbol sym_spectrum_alternative_color{"spectrum_alternative_color"};
inline const symbol sym_spectrum_default_color{"spectrum_default_color"};
inline const symbol sym_spectrum_grid_lines{"spectrum_grid_lines"};
inline const symbol sym_surface_bg{"surface_bg"};
inline const symbol sym_surface_frame{"surface_frame"};
inline const symbol sym_threshold_line_color{"threshold_line_color"};
inline const symbol sym_value_arc{"value_arc"};
inline const symbol sym_value_arc_zombie{"value_arc_zombie"};
inline const symbol sym_value_bar{"value_bar"};

} // namespace quaddle::mirt
