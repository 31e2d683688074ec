#include "platform/linux/secret_store.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/identity.h"
#include "core/handoff.h"
#include "platform/linux/main_context.h"

namespace orv::gtk {
namespace {

const SecretSchema* tokenSchema() {
  static const std::string name = std::string(identity::kBundleId) + ".Credential";
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = name.c_str();
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// One store call, shared by the waiting worker and libsecret's callback
// (which may arrive after the worker gave up).
struct Answer {
  bool ok = false;
  std::string text;  // the secret, or the error text
};

struct Call {
  explicit Call(const CredentialKey& key) : cancellable(g_cancellable_new()) {
    attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("service"), g_strdup(key.service.c_str()));
    g_hash_table_insert(attributes, g_strdup("account"), g_strdup(key.account.c_str()));
  }
  ~Call() {
    g_object_unref(cancellable);
    g_hash_table_unref(attributes);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  void finish(bool success, std::string out) { answer.give(Answer{success, std::move(out)}); }
  // Nothing when the limit passed first; the call is then cancelled.
  std::optional<Answer> wait(std::chrono::milliseconds limit) {
    auto got = answer.wait(limit);
    if (!got) g_cancellable_cancel(cancellable);
    return got;
  }

  GCancellable* cancellable;
  GHashTable* attributes;
  Handoff<Answer> answer;
};

using CallRef = std::shared_ptr<Call>;

// Takes back the reference handed to libsecret as user data.
CallRef adopt(gpointer data) {
  std::unique_ptr<CallRef> held(static_cast<CallRef*>(data));
  return *held;
}

std::string errorText(GError* err, const char* fallback) {
  std::string t = err && err->message ? err->message : fallback;
  g_clear_error(&err);
  return t;
}

void onStored(GObject*, GAsyncResult* result, gpointer data) {
  CallRef call = adopt(data);
  GError* err = nullptr;
  bool ok = secret_password_store_finish(result, &err);
  call->finish(ok, ok ? "" : errorText(err, "the credential store refused the token"));
}

void onLookedUp(GObject*, GAsyncResult* result, gpointer data) {
  CallRef call = adopt(data);
  GError* err = nullptr;
  gchar* secret = secret_password_lookup_finish(result, &err);
  g_clear_error(&err);
  if (secret) {
    std::string s = secret;
    secret_password_free(secret);
    call->finish(true, std::move(s));
  } else {
    call->finish(false, "");
  }
}

void onCleared(GObject*, GAsyncResult* result, gpointer data) {
  CallRef call = adopt(data);
  GError* err = nullptr;
  secret_password_clear_finish(result, &err);
  g_clear_error(&err);
  call->finish(true, "");
}

// Without a session bus GLib would "autolaunch" one for the display (even
// just to look up the bus address): a bus daemon that outlives the app, and a
// keyring daemon whose password prompt the call then waits for. So the bus is
// looked for the way GLib finds it, without launching anything; no desktop
// session means no credential store.
Status sessionBus() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return Status::success();
  std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
  if (g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) return Status::success();
  return fail("no session bus to reach the credential store");
}

}  // namespace

struct SecretStore::Impl {
  std::chrono::milliseconds limit;
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;

  explicit Impl(std::chrono::milliseconds l) : limit(l) {
    thread = std::thread([this] {
      // libsecret (and the D-Bus connection under it) answer an asynchronous
      // call on the thread-default context of the thread that started it.
      g_main_context_push_thread_default(context);
      g_main_loop_run(loop);
      g_main_context_pop_thread_default(context);
    });
  }
  ~Impl() {
    GMainLoop* l = loop;
    post([l] { g_main_loop_quit(l); });
    thread.join();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  // Always runs `fn` on the store's thread (an idle source, never inline).
  void post(std::function<void()> fn) { invokeOn(context, std::move(fn)); }
};

SecretStore::SecretStore(std::chrono::milliseconds limit) : impl_(std::make_unique<Impl>(limit)) {}
SecretStore::~SecretStore() = default;

Status SecretStore::save(const CredentialKey& key, const std::string& secret) {
  if (auto bus = sessionBus(); !bus.ok) return bus;
  auto call = std::make_shared<Call>(key);
  std::string label = std::string(identity::kProductName) + " sign-in (" + key.account + ")";
  impl_->post([call, label, secret] {
    secret_password_storev(tokenSchema(), call->attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                           call->cancellable, onStored, new CallRef(call));
  });
  auto got = call->wait(impl_->limit);
  if (!got) return fail("the credential store did not answer in time");
  if (!got->ok) return fail(got->text);
  return Status::success();
}

std::optional<std::string> SecretStore::load(const CredentialKey& key) {
  if (!sessionBus().ok) return std::nullopt;
  auto call = std::make_shared<Call>(key);
  impl_->post([call] {
    secret_password_lookupv(tokenSchema(), call->attributes, call->cancellable, onLookedUp, new CallRef(call));
  });
  auto got = call->wait(impl_->limit);
  if (!got || !got->ok) return std::nullopt;
  return got->text;
}

void SecretStore::clear(const CredentialKey& key) {
  if (!sessionBus().ok) return;
  auto call = std::make_shared<Call>(key);
  impl_->post([call] {
    secret_password_clearv(tokenSchema(), call->attributes, call->cancellable, onCleared, new CallRef(call));
  });
  (void)call->wait(impl_->limit);
}

}  // namespace orv::gtk
