#include "platform/linux/channel.h"

#include <memory>
#include <string>

#include "app/identity.h"
#include "platform/linux/host_script.h"

namespace orv {
namespace gtk {
namespace {

struct Channel {
  ShellServices* services = nullptr;
  WebKitWebView* view = nullptr;
  cmd::Registry facilities;
};
Channel g_channel;

bool fromAppFrame() {
  return g_channel.view && identity::isAppUri(webkit_web_view_get_uri(g_channel.view));
}

void answer(WebKitScriptMessageReply* reply, JSCContext* ctx, const cmd::Outcome& out) {
  if (out.ok) {
    std::string text = out.value.dump();
    JSCValue* v = jsc_value_new_from_json(ctx, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  } else {
    webkit_script_message_reply_return_error_message(reply, out.error.c_str());
  }
}

gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCContext* ctx = jsc_value_get_context(value);
  if (!fromAppFrame()) {
    webkit_script_message_reply_return_error_message(reply, "calls are accepted only from the app");
    return TRUE;
  }
  char* raw = jsc_value_to_json(value, 0);
  cmd::Json msg = cmd::Json::parse(raw ? raw : "null", nullptr, false);
  g_free(raw);
  if (!msg.is_object() || !msg.contains("name") || !msg["name"].is_string() || !msg.contains("kind")) {
    webkit_script_message_reply_return_error_message(reply, "malformed call");
    return TRUE;
  }
  std::string name = msg["name"];
  cmd::Json args = msg.value("args", cmd::Json::object());
  const cmd::Registry& reg = msg["kind"] == "host" ? g_channel.facilities : g_channel.services->commands;

  webkit_script_message_reply_ref(reply);
  g_object_ref(ctx);
  reg.dispatch(name, args, g_channel.services->executor, [reply, ctx](cmd::Outcome out) {
    answer(reply, ctx, out);
    webkit_script_message_reply_unref(reply);
    g_object_unref(ctx);
  });
  return TRUE;
}

}  // namespace

void installChannel(WebKitUserContentManager* ucm, ShellServices& services) {
  g_channel.services = &services;
  registerFacilities(g_channel.facilities, services.pickedRoots);
  g_signal_connect(ucm, "script-message-with-reply-received::ovhost", G_CALLBACK(onMessage), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ovhost", nullptr);
  WebKitUserScript* script = webkit_user_script_new(kHostScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

void setChannelView(WebKitWebView* view) { g_channel.view = view; }

}  // namespace gtk

void emitToPage(const std::string& event, const std::string& jsonPayload) {
  if (!gtk::g_channel.view) return;
  std::string js = "window.ovHost && window.ovHost._emit(" + cmd::Json(event).dump() + ", " + jsonPayload + ");";
  webkit_web_view_evaluate_javascript(gtk::g_channel.view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace orv
