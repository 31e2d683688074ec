// Linux shell: a GTK window with a WebKitGTK view, the app documents served
// from the asset table under the "orvane" scheme, navigation kept on the app
// origin, and the flush-before-close handshake with the page.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/build_stamp.h"
#include "app/identity.h"
#include "assets/asset_table.h"
#include "core/start_steps.h"
#include "platform/linux/channel.h"
#include "platform/linux/downloads.h"
#include "platform/linux/record_route.h"
#include "platform/linux/shell_state.h"
#include "platform/linux/start_probe.h"
#include "platform/linux/window_chrome.h"
#include "platform/shell.h"

namespace orv {
namespace {

using gtk::LinuxShell;

void serveAsset(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<LinuxShell*>(data);
  if (shell->services == nullptr) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not ready");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!identity::isAppUri(webkit_uri_scheme_request_get_uri(request))) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  if (gtk::isRecordPath(path)) return gtk::serveRecordRequest(request, *shell);
  auto served = assets::lookup(assets::builtInTable(), path ? path : "",
                               [](const std::string& m) { std::fprintf(stderr, "orvane: %s\n", m.c_str()); });
  if (!served) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  gsize size = served->body.size();
  GBytes* bytes = g_bytes_new(served->body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(resp, 200, nullptr);
  // The scheme response takes a bare MIME type; parameters would make WebKit
  // treat scripts and style sheets as untyped.
  std::string bare = served->mime.substr(0, served->mime.find(';'));
  webkit_uri_scheme_response_set_content_type(resp, bare.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Security-Policy", shell->services->policy.c_str());
  soup_message_headers_append(h, "Content-Type", served->mime.c_str());
  soup_message_headers_append(h, "Cache-Control", "no-store");
  soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(resp, h);
  webkit_uri_scheme_request_finish_with_response(request, resp);
  if (!shell->served) {
    shell->served = true;
    startup::mark("first-document-served");
  }
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

bool isExternalScheme(const char* uri) {
  if (!uri) return false;
  std::string u(uri);
  for (const char* s : {"http://", "https://", "mailto:", "tel:"}) {
    if (u.rfind(s, 0) == 0) return true;
  }
  return false;
}

void openExternally(const char* uri) {
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &err)) {
    std::fprintf(stderr, "orvane: cannot open a link: %s\n", err ? err->message : "unknown error");
    g_clear_error(&err);
  }
}

// Navigation stays on the app origin. A navigation elsewhere is cancelled;
// links to the web, mail and telephone go to the system handler instead.
gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && identity::isAppUri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A data: or blob: address the page opens (an anchor with a download
  // attribute) becomes a download; using it would replace the app's document.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && gtk::isPageDownload(uri)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  // Empty frames the page makes for itself inherit the app origin.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && std::string(uri) == "about:blank") {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (isExternalScheme(uri) && webkit_navigation_action_is_user_gesture(action)) openExternally(uri);
  return TRUE;
}

// window.open and target=_blank: never a second web view.
GtkWidget* createView(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  if (isExternalScheme(uri)) openExternally(uri);
  return nullptr;
}

// The flush answer and the close timer hold their own reference on the
// window, so either may come last (even after the shell has ended).
void destroyWindow(LinuxShell* shell) {
  if (shell->window) gtk_widget_destroy(shell->window);
}

void flushed(GObject* view, GAsyncResult* res, gpointer window) {
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &err);
  if (v) g_object_unref(v);
  g_clear_error(&err);
  if (gtk_widget_get_realized(GTK_WIDGET(window))) gtk_widget_destroy(GTK_WIDGET(window));
  g_object_unref(window);
}

gboolean closeAnyway(gpointer window) {
  if (gtk_widget_get_realized(GTK_WIDGET(window))) gtk_widget_destroy(GTK_WIDGET(window));
  return G_SOURCE_REMOVE;
}

// Before the window closes the page may flush pending saves (ovFlushAll, at
// most 1.5 s); the window closes when it answers or after 2 s. False when
// the close is already under way.
bool beginClose(LinuxShell* shell) {
  if (shell->closing || !shell->window) return false;
  shell->closing = true;
  static const char* kFlush =
      "await Promise.race([Promise.resolve(typeof window.ovFlushAll === 'function' ? window.ovFlushAll() : null)"
      ".catch(() => null), new Promise((r) => setTimeout(r, 1500))]); return true;";
  webkit_web_view_call_async_javascript_function(shell->view, kFlush, -1, nullptr, nullptr, nullptr, nullptr, flushed,
                                                 g_object_ref(shell->window));
  g_timeout_add_full(G_PRIORITY_DEFAULT, 2000, closeAnyway, g_object_ref(shell->window), g_object_unref);
  return true;
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* shell = static_cast<LinuxShell*>(data);
  return beginClose(shell) ? TRUE : FALSE;
}

// SIGTERM and SIGINT (a desktop session ending, kill, Ctrl+C) close the app
// the way the window's close does, so the page's pending saves are flushed.
gboolean onSignal(gpointer data) {
  beginClose(static_cast<LinuxShell*>(data));
  return G_SOURCE_CONTINUE;
}

void onDestroy(GtkWidget*, gpointer data) {
  static_cast<LinuxShell*>(data)->window = nullptr;
  gtk_main_quit();
}

// Touchpad pinches never reach the view, so the page is never zoomed.
gboolean swallowPinch(GtkWidget*, GdkEvent* ev, gpointer) { return ev->type == GDK_TOUCHPAD_PINCH; }

WebKitWebView* webViewForAutomation(WebKitAutomationSession*, gpointer data) {
  return static_cast<LinuxShell*>(data)->view;
}

void automationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "orvane");
  unsigned major = 0, minor = 0, patch = 0;
  std::sscanf(stamp::version(), "%u.%u.%u", &major, &minor, &patch);
  webkit_application_info_set_version(info, major, minor, patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(webViewForAutomation), data);
}

void closeFromPage(WebKitWebView*, gpointer data) { destroyWindow(static_cast<LinuxShell*>(data)); }

}  // namespace

int runShell(const ShellConfig& config, const ServicesReady& ready, bool& restart) {
  LinuxShell shell(config);
  LinuxShell* sh = &shell;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running %s: no display\n", identity::kProductName);
    return 1;
  }
  startup::mark("gtk-init");

  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", config.dataDir.c_str(), "base-cache-directory", config.cacheDir.c_str(), nullptr);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_sandbox_enabled(ctx, TRUE);
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(ctx, identity::kScheme, serveAsset, sh, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sec, identity::kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, identity::kScheme);
  if (identity::kAutomationBuild && config.automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(automationStarted), sh);
  }

  gtk::watchDownloads(ctx, shell);
  startup::mark("web-context");
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  gtk::installChannel(ucm, shell);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, config.devConsole);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, config.devConsole);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The app captures no camera or microphone, so device capture stays off:
  // with it on, the page's load waited on the capture set-up. Canvas capture
  // and MediaRecorder (the stage's takes) do not depend on it.
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm,
                                            "settings", settings, "is-controlled-by-automation",
                                            identity::kAutomationBuild && config.automation, nullptr));
  g_object_unref(settings);
  g_object_unref(ucm);
  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(decidePolicy), nullptr);
  g_signal_connect(shell.view, "create", G_CALLBACK(createView), nullptr);
  g_signal_connect(shell.view, "close", G_CALLBACK(closeFromPage), sh);
  gtk::watchStartup(shell.view);
  gtk::watchRecordings(shell);
  g_signal_connect(shell.view, "event", G_CALLBACK(swallowPinch), nullptr);
  startup::mark("web-view");

  // The web and network processes start now; the app's own services are set
  // up meanwhile (nothing is served before the main loop runs).
  webkit_web_view_load_uri(shell.view, (std::string(identity::kAppOrigin) + "/index.html").c_str());
  startup::mark("load-requested");
  shell.services = &ready();
  shell.services->emit = [sh](const std::string& event, const std::string& json) { gtk::emitToPage(*sh, event, json); };
  startup::mark("services");

  shell.window = gtk::makeWindow(GTK_WIDGET(shell.view));
  g_signal_connect(shell.window, "delete-event", G_CALLBACK(onDelete), sh);
  g_signal_connect(shell.window, "destroy", G_CALLBACK(onDestroy), sh);
  guint term = g_unix_signal_add(SIGTERM, onSignal, sh);
  guint intr = g_unix_signal_add(SIGINT, onSignal, sh);

  gtk_widget_show_all(shell.window);
  gtk_widget_grab_focus(GTK_WIDGET(shell.view));
  startup::mark("window-shown");
  gtk_main();
  g_source_remove(term);
  g_source_remove(intr);
  restart = shell.restart;
  shell.services->emit = nullptr;
  g_object_unref(ctx);
  return 0;
}

}  // namespace orv
