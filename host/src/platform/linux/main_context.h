// The one trampoline onto a GLib main context: `work` runs once, later, on
// the thread that runs `context` (nullptr: the default context, the UI's
// main thread), never inline in the caller.
#pragma once
#include <glib.h>

#include <functional>

namespace orv::gtk {

void invokeOn(GMainContext* context, std::function<void()> work);

}  // namespace orv::gtk
