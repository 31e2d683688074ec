// Everything the Linux shell's callbacks share: one object made by runShell
// and handed to every GTK and WebKit callback as its user data.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "commands/registry.h"
#include "platform/shell.h"

namespace orv::gtk {

struct LinuxShell {
  explicit LinuxShell(const ShellConfig& c) : config(c) {}
  LinuxShell(const LinuxShell&) = delete;
  LinuxShell& operator=(const LinuxShell&) = delete;

  const ShellConfig& config;
  ShellServices* services = nullptr;  // set before the main loop runs
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  cmd::Registry facilities;  // open_url, pick_folder, save_dialog, restart, start_drag
  std::string channelKey;    // per-launch key only the top frame's host script holds
  bool closing = false;      // the page has been asked to flush; the next close is final
  bool restart = false;      // the page asked for a restart
  bool served = false;       // the first document has been served (a start-up mark)

  GtkWindow* gtkWindow() const { return window ? GTK_WINDOW(window) : nullptr; }
};

}  // namespace orv::gtk
