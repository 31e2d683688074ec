// Host facilities on Linux: the system URL handler (GIO), the folder picker
// and save dialog (GTK), process restart and the window move.
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/linux/channel.h"
#include "platform/linux/window_chrome.h"

namespace orv::gtk {
namespace {

bool* g_restart = nullptr;

cmd::Outcome openUrl(const cmd::Json& a) {
  std::string url = a["url"];
  bool allowed = false;
  for (const char* s : {"http://", "https://", "mailto:", "tel:"}) allowed = allowed || url.rfind(s, 0) == 0;
  if (!allowed) return cmd::Outcome::fail("only web, mail and telephone links open outside the app");
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) {
    std::string text = err ? err->message : "no application opens this link";
    g_clear_error(&err);
    return cmd::Outcome::fail(text);
  }
  return cmd::Outcome::of(nullptr);
}

// Runs a GTK file chooser modally (dialogs run on the main thread; the
// facility is an immediate call there) and remembers what the user chose.
cmd::Outcome choose(GtkFileChooserAction action, const std::string& title, const std::string& name, RootSet& roots) {
  GtkFileChooserNative* dlg = gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), mainWindow(), action,
      action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Choose", "_Cancel");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(dlg);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    std::string base = std::filesystem::path(name).filename().string();
    if (!base.empty()) gtk_file_chooser_set_current_name(fc, base.c_str());
  }
  gint res = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dlg));
  cmd::Json out = nullptr;
  if (res == GTK_RESPONSE_ACCEPT) {
    char* path = gtk_file_chooser_get_filename(fc);
    if (path) {
      roots.add(path);
      out = path;
      g_free(path);
    }
  }
  g_object_unref(dlg);
  return cmd::Outcome::of(out);
}

cmd::Outcome startDrag(const cmd::Json&) {
  GtkWindow* w = mainWindow();
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!w || !pointer) return cmd::Outcome::of(false);
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(w, 1, x, y, gtk_get_current_event_time());
  return cmd::Outcome::of(true);
}

cmd::Outcome restart(const cmd::Json&) {
  if (g_restart) *g_restart = true;
  if (GtkWindow* w = mainWindow()) gtk_window_close(w);
  return cmd::Outcome::of(nullptr);
}

}  // namespace

void setRestartFlag(bool* flag) { g_restart = flag; }

void registerFacilities(cmd::Registry& f, RootSet& roots) {
  using cmd::Arg;
  using cmd::ArgType;
  using cmd::Kind;
  f.add({"open_url", {{"url", ArgType::Text}}, Kind::Immediate, openUrl});
  f.add({"pick_folder", {{"title", ArgType::Text}}, Kind::Immediate, [&roots](const cmd::Json& a) {
           return choose(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, a["title"], "", roots);
         }});
  f.add({"save_dialog", {{"name", ArgType::Text}, {"title", ArgType::Text}}, Kind::Immediate,
         [&roots](const cmd::Json& a) { return choose(GTK_FILE_CHOOSER_ACTION_SAVE, a["title"], a["name"], roots); }});
  f.add({"restart", {}, Kind::Immediate, restart});
  f.add({"start_drag", {}, Kind::Immediate, startDrag});
}

}  // namespace orv::gtk
