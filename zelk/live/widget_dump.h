// widget_dump.h -- what the window shows, as text, for the tests that drive it under Xvfb: when
// ZELK_LIVE_WIDGET_DUMP names a file, the window writes there, as it closes, one line per
// widget that shows text or has a tooltip, in the window's order:
//   TYPE<TAB>TEXT<TAB>TOOLTIP
// (a label's text, an entry's text; tabs and line breaks in either as spaces). Main thread.
#pragma once

typedef struct _GtkWidget GtkWidget;

namespace zelk::live {

// Writes the dump of `root` when the variable is set; otherwise does nothing.
void dump_widgets_if_asked(GtkWidget* root);

} // namespace zelk::live
