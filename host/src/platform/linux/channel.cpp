#include "platform/linux/channel.h"

#include <sodium.h>

#include <string>

#include "app/identity.h"
#include "platform/linux/host_script.h"

namespace orv::gtk {
namespace {

constexpr std::string_view kKeyMark = "__OV_CHANNEL_KEY__";

std::string newKey() {
  if (sodium_init() < 0) return {};  // no key: every call is refused
  unsigned char raw[16];
  randombytes_buf(raw, sizeof raw);
  char hex[sizeof raw * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return hex;
}

// The sender must be the main frame showing the app's origin. WebKitGTK does
// not say which frame posted a message, so the document-start script, which
// runs only in the main frame and only for the app origin, signs each call
// with a key the page's own code cannot read (it lives in the script's
// closure). A call from any other frame, or from code that reached the
// handler directly, has no key.
bool fromAppMainFrame(const LinuxShell& shell, const cmd::Json& msg) {
  if (!shell.view || !shell.services || !identity::isAppUri(webkit_web_view_get_uri(shell.view))) return false;
  auto key = msg.find("key");
  if (key == msg.end() || !key->is_string()) return false;
  const std::string& given = key->get_ref<const std::string&>();
  return !shell.channelKey.empty() && given.size() == shell.channelKey.size() &&
         sodium_memcmp(given.data(), shell.channelKey.data(), given.size()) == 0;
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

gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* shell = static_cast<LinuxShell*>(data);
  JSCContext* ctx = jsc_value_get_context(value);
  char* raw = jsc_value_to_json(value, 0);
  cmd::Json msg = cmd::Json::parse(raw ? raw : "null", nullptr, false);
  g_free(raw);
  if (!msg.is_object() || !fromAppMainFrame(*shell, msg)) {
    webkit_script_message_reply_return_error_message(reply, "calls are accepted only from the app");
    return TRUE;
  }
  if (!msg.contains("name") || !msg["name"].is_string() || !msg.contains("kind")) {
    webkit_script_message_reply_return_error_message(reply, "malformed call");
    return TRUE;
  }
  const std::string& name = msg["name"].get_ref<const std::string&>();
  auto given = msg.find("args");
  cmd::Json args = given == msg.end() ? cmd::Json::object() : std::move(*given);
  const cmd::Registry& reg = msg["kind"] == "host" ? shell->facilities : shell->services->commands;

  webkit_script_message_reply_ref(reply);
  g_object_ref(ctx);
  reg.dispatch(name, args, shell->services->executor, [reply, ctx](const cmd::Outcome& out) {
    answer(reply, ctx, out);
    webkit_script_message_reply_unref(reply);
    g_object_unref(ctx);
  });
  return TRUE;
}

}  // namespace

void installChannel(WebKitUserContentManager* ucm, LinuxShell& shell) {
  shell.channelKey = newKey();
  registerFacilities(shell);
  g_signal_connect(ucm, "script-message-with-reply-received::ovhost", G_CALLBACK(onMessage), &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ovhost", nullptr);
  std::string source = kHostScript;
  if (auto at = source.find(kKeyMark); at != std::string::npos) source.replace(at, kKeyMark.size(), shell.channelKey);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

void emitToPage(LinuxShell& shell, const std::string& event, const std::string& jsonPayload) {
  if (!shell.view) return;
  std::string js = "window.ovHost && window.ovHost._emit(" + cmd::Json(event).dump() + ", " + jsonPayload + ");";
  webkit_web_view_evaluate_javascript(shell.view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace orv::gtk
