#include "platform/linux/window_chrome.h"

#include <algorithm>

#include "app/identity.h"

namespace orv::gtk {
namespace {

constexpr const char* kButtonsCss =
    "window.background { background-color: #0e0e11; }"
    "decoration { border: none; box-shadow: 0 4px 24px rgba(0,0,0,.45); }"
    ".ov-winbtns { margin: 13px 0 0 14px; }"
    ".ov-winbtn { min-width: 12px; min-height: 12px; padding: 0; margin-right: 8px; border-radius: 6px;"
    "  border: none; box-shadow: none; background-image: none; }"
    ".ov-close { background-color: #ff5f57; } .ov-min { background-color: #febc2e; }"
    ".ov-max { background-color: #28c840; }"
    ".ov-winbtn:hover { opacity: 0.8; }";

void closeClicked(GtkButton*, gpointer w) { gtk_window_close(GTK_WINDOW(w)); }
void minClicked(GtkButton*, gpointer w) { gtk_window_iconify(GTK_WINDOW(w)); }
void maxClicked(GtkButton*, gpointer w) {
  if (gtk_window_is_maximized(GTK_WINDOW(w))) gtk_window_unmaximize(GTK_WINDOW(w));
  else gtk_window_maximize(GTK_WINDOW(w));
}

GtkWidget* button(const char* cls, const char* tip, GCallback cb, GtkWidget* win) {
  GtkWidget* b = gtk_button_new();
  gtk_widget_set_can_focus(b, FALSE);
  gtk_widget_set_tooltip_text(b, tip);
  gtk_widget_set_valign(b, GTK_ALIGN_START);
  GtkStyleContext* sc = gtk_widget_get_style_context(b);
  gtk_style_context_add_class(sc, "ov-winbtn");
  gtk_style_context_add_class(sc, cls);
  g_signal_connect(b, "clicked", cb, win);
  return b;
}

// With client-side decorations the window's frame includes the shadow
// around it. A position asked for before the window is shown places that
// frame (the content lands a shadow's width further in, and off the bottom
// of a screen it fills); once the window has its size, the same position
// places the content itself, so it is asked for again then.
void placeContent(GtkWidget* win, GdkRectangle*, gpointer data) {
  auto* at = static_cast<WindowSize*>(data);
  g_signal_handlers_disconnect_by_func(win, reinterpret_cast<gpointer>(placeContent), data);
  gtk_window_move(GTK_WINDOW(win), at->x, at->y);
}

}  // namespace

WindowSize firstPlacement(const GdkRectangle& area) {
  auto fit = [](int first, int minimum, int room) { return std::max(minimum, std::min(first, room)); };
  int w = fit(identity::kWidth, identity::kMinWidth, area.width);
  int h = fit(identity::kHeight, identity::kMinHeight, area.height);
  int x = area.x + std::max(0, (area.width - w) / 2);
  int y = area.y + std::max(0, (area.height - h) / 2);
  return {x, y, w, h};
}

GtkWidget* makeWindow(GtkWidget* content) {
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(win, "main");
  gtk_window_set_title(GTK_WINDOW(win), identity::kProductName);
  gtk_window_set_default_size(GTK_WINDOW(win), identity::kWidth, identity::kHeight);
  // A screen smaller than the first size gets the window clamped to the
  // monitor's work area and centred on it.
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width < identity::kWidth || area.height < identity::kHeight) {
      auto* at = new WindowSize(firstPlacement(area));
      gtk_window_set_default_size(GTK_WINDOW(win), at->width, at->height);
      gtk_window_move(GTK_WINDOW(win), at->x, at->y);
      g_object_set_data_full(G_OBJECT(win), "orv-placement", at,
                             [](gpointer p) { delete static_cast<WindowSize*>(p); });
      g_signal_connect(win, "size-allocate", G_CALLBACK(placeContent), at);
    }
  }
  GdkGeometry hints{};
  hints.min_width = identity::kMinWidth;
  hints.min_height = identity::kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &hints, GDK_HINT_MIN_SIZE);

  // No system title bar: an empty title-bar widget keeps client-side
  // decorations (resize edges) while the page's own bar takes its place.
  GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_no_show_all(titlebar, TRUE);
  gtk_window_set_titlebar(GTK_WINDOW(win), titlebar);

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kButtonsCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(buttons), "ov-winbtns");
  gtk_widget_set_halign(buttons, GTK_ALIGN_START);
  gtk_widget_set_valign(buttons, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(buttons), button("ov-close", "Close", G_CALLBACK(closeClicked), win), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), button("ov-min", "Minimise", G_CALLBACK(minClicked), win), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), button("ov-max", "Zoom", G_CALLBACK(maxClicked), win), FALSE, FALSE, 0);

  // The content's size request enforces the minimum even where no window
  // manager applies the geometry hints.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_widget_set_size_request(overlay, identity::kMinWidth, identity::kMinHeight);
  gtk_container_add(GTK_CONTAINER(overlay), content);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), buttons);
  gtk_container_add(GTK_CONTAINER(win), overlay);
  return win;
}

}  // namespace orv::gtk
