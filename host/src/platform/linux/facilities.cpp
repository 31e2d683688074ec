// Host facilities on Linux: the system URL handler (GIO), the folder picker
// and save dialog (GTK), process restart and the window move.
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/identity.h"
#include "platform/linux/channel.h"

namespace orv::gtk {
namespace {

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

// A file chooser on screen; its answer goes to the page when the user gives it.
struct OpenDialog {
  GtkFileChooserNative* dialog;
  RootSet& roots;
  cmd::Reply reply;
};

void dialogAnswered(GtkNativeDialog* d, gint response, gpointer data) {
  std::unique_ptr<OpenDialog> open(static_cast<OpenDialog*>(data));
  cmd::Json out = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
    if (path) {
      open->roots.add(path);
      out = path;
      g_free(path);
    }
  }
  open->reply(cmd::Outcome::of(out));
  g_object_unref(open->dialog);
}

// Automation builds run under test only: there, when ORV_DIALOG_ANSWERS names
// a file, each dialog takes the file's first line as the user's answer instead
// of showing (a path, or an empty line for Cancel) and the line is removed, so
// a test queues one answer per dialog. Without a line the dialog shows.
std::optional<std::string> scriptedAnswer(const LinuxShell& shell) {
  if (!identity::kAutomationBuild || !shell.config.automation) return std::nullopt;
  const char* file = std::getenv("ORV_DIALOG_ANSWERS");
  if (!file || !*file) return std::nullopt;
  std::ifstream in(file);
  std::string first;
  if (!in || !std::getline(in, first)) return std::nullopt;
  std::ostringstream rest;
  rest << in.rdbuf();
  in.close();
  std::ofstream(file, std::ios::trunc) << rest.str();
  return first;
}

// Shows a GTK file chooser without a nested main loop: the channel's other
// messages and the window's close keep working while it is open, and the
// call answers when the user chooses or cancels. What the user chose becomes
// a root the file commands may work in.
void choose(LinuxShell& shell, GtkFileChooserAction action, const std::string& title, const std::string& name,
            cmd::Reply reply) {
  if (auto answer = scriptedAnswer(shell)) {
    if (answer->empty()) return reply(cmd::Outcome::of(nullptr));
    shell.services->pickedRoots.add(*answer);
    return reply(cmd::Outcome::of(*answer));
  }
  GtkFileChooserNative* dlg =
      gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), shell.gtkWindow(), action,
                                  action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Choose", "_Cancel");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(dlg);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    std::string base = std::filesystem::path(name).filename().string();
    if (!base.empty()) gtk_file_chooser_set_current_name(fc, base.c_str());
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dlg), TRUE);
  auto* open = new OpenDialog{dlg, shell.services->pickedRoots, std::move(reply)};
  g_signal_connect(dlg, "response", G_CALLBACK(dialogAnswered), open);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dlg));
}

cmd::Outcome startDrag(LinuxShell& shell) {
  GtkWindow* w = shell.gtkWindow();
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!w || !pointer) return cmd::Outcome::of(false);
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(w, 1, x, y, gtk_get_current_event_time());
  return cmd::Outcome::of(true);
}

cmd::Outcome restart(LinuxShell& shell) {
  shell.restart = true;
  if (GtkWindow* w = shell.gtkWindow()) gtk_window_close(w);
  return cmd::Outcome::of(nullptr);
}

}  // namespace

void askSavePath(LinuxShell& shell, const std::string& name, std::function<void(std::optional<std::string>)> done) {
  choose(shell, GTK_FILE_CHOOSER_ACTION_SAVE, "Save", name, [done = std::move(done)](const cmd::Outcome& o) {
    if (o.ok && o.value.is_string()) done(o.value.get<std::string>());
    else done(std::nullopt);
  });
}

void registerFacilities(LinuxShell& shell) {
  using cmd::ArgType;
  using cmd::Kind;
  cmd::Registry& f = shell.facilities;
  LinuxShell* s = &shell;
  f.add({"open_url", {{"url", ArgType::Text}}, Kind::Immediate, openUrl});
  f.add({"pick_folder", {{"title", ArgType::Text}}, cmd::DeferredHandler([s](const cmd::Json& a, cmd::Reply reply) {
           choose(*s, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, a["title"], "", std::move(reply));
         })});
  f.add({"save_dialog",
         {{"name", ArgType::Text}, {"title", ArgType::Text}},
         cmd::DeferredHandler([s](const cmd::Json& a, cmd::Reply reply) {
           choose(*s, GTK_FILE_CHOOSER_ACTION_SAVE, a["title"], a["name"], std::move(reply));
         })});
  f.add({"restart", {}, Kind::Immediate, [s](const cmd::Json&) { return restart(*s); }});
  f.add({"start_drag", {}, Kind::Immediate, [s](const cmd::Json&) { return startDrag(*s); }});
}

}  // namespace orv::gtk
