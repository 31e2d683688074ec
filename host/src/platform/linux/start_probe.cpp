/*
 * Runs as a chain of callbacks: watchStartup hooks the view's load signal, loadChanged starts the
 * script in the page at the first finished load, and printed writes the script's result.
 */
#include "platform/linux/start_probe.h"

#include <cstdio>
#include <cstdlib>

namespace orv::gtk {
namespace {

// Entry times count from timeOrigin, so an origin of 1000000 and a load start of 250 give 1000250;
// paint is null when no first-contentful-paint entry exists yet.
constexpr const char* kProbe = R"js(
  if (document.readyState !== 'complete') await new Promise((r) => addEventListener('load', r, { once: true }));
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const t = performance.getEntriesByType('navigation')[0];
  const fcp = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
  return JSON.stringify({ load: performance.timeOrigin + t.loadEventStart,
                          paint: fcp ? performance.timeOrigin + fcp.startTime : null });
)js";

void printed(GObject* view, GAsyncResult* res, gpointer) {
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &err);
  // A failed script gives no value, so no line is printed.
  if (v) {
    char* s = jsc_value_to_string(v);
    std::printf("orvane-start %s\n", s);
    // Piped stdout is buffered; the flush lets a reader see the line at once.
    std::fflush(stdout);
    g_free(s);
    g_object_unref(v);
  }
  g_clear_error(&err);
}

void loadChanged(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  if (ev != WEBKIT_LOAD_FINISHED) return;
  // Disconnecting here keeps later page loads from running the probe again.
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(loadChanged), nullptr);
  webkit_web_view_call_async_javascript_function(view, kProbe, -1, nullptr, nullptr, nullptr, nullptr, printed,
                                                 nullptr);
}

}  // namespace

void watchStartup(WebKitWebView* view) {
  if (std::getenv("ORVANE_START_PROBE")) g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), nullptr);
}

}  // namespace orv::gtk
