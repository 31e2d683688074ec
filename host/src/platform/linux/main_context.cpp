#include "platform/linux/main_context.h"

#include <memory>

namespace orv::gtk {
namespace {

gboolean runOnce(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void dropWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void invokeOn(GMainContext* context, std::function<void()> work) {
  GSource* src = g_idle_source_new();
  g_source_set_priority(src, G_PRIORITY_DEFAULT);
  // The work is freed when the source goes, whether it ran or its context ended first.
  g_source_set_callback(src, runOnce, new std::function<void()>(std::move(work)), dropWork);
  g_source_attach(src, context ? context : g_main_context_default());
  g_source_unref(src);
}

}  // namespace orv::gtk
