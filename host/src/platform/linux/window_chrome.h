// The window `main`: size limits, title, placement on the screen, and the
// window buttons drawn over the page's top-left corner (the page's .chrome
// bar is the title bar).
#pragma once
#include <gtk/gtk.h>

namespace orv::gtk {

struct WindowSize {
  int x, y, width, height;
};

// Where the window opens on a monitor whose work area is `area`: its first
// size, clamped to the area and centred on it when the area is smaller,
// never below the minimum size (a screen smaller than that gets a window of
// the minimum size at the area's corner).
WindowSize firstPlacement(const GdkRectangle& area);

GtkWidget* makeWindow(GtkWidget* content);

}  // namespace orv::gtk
