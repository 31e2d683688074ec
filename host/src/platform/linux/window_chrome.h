// The window `main`: size limits, title, and the window buttons drawn over
// the page's top-left corner (the page's .chrome bar is the title bar).
#pragma once
#include <gtk/gtk.h>

namespace orv::gtk {

GtkWidget* makeWindow(GtkWidget* content);
GtkWindow* mainWindow();

}  // namespace orv::gtk
