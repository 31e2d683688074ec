// The libsecret credential store against a real Secret Service, and without
// one. run_secret_tests.sh starts each situation and picks the suite:
//   Keyring.*          a session bus with an unlocked keyring
//   NoSecretService.*  a bus without any provider, a locked keyring that
//                      cannot prompt, or no bus and no display at all
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>

#include "app/identity.h"
#include "commands/host_context.h"
#include "platform/linux/secret_store.h"

using namespace orv;
using namespace std::chrono_literals;

namespace {

const CredentialKey kKey{identity::kBundleId, "session"};
const CredentialKey kTestKey{identity::kBundleId, "session http://127.0.0.1:8787"};

TEST(Keyring, SaveLoadReplaceAndClear) {
  gtk::SecretStore store;
  // The keyring outlives the test process, so entries left by an earlier run are removed before
  // the store is expected to be empty.
  store.clear(kKey);
  store.clear(kTestKey);
  EXPECT_EQ(store.load(kKey), std::nullopt);

  ASSERT_TRUE(store.save(kKey, "first").ok);
  // Saving under the same key replaces the first value, and the Thai letters show that text beyond
  // ASCII comes back unchanged.
  ASSERT_TRUE(store.save(kKey, "tok-ไทย-second").ok);
  ASSERT_TRUE(store.save(kTestKey, "test server token").ok);
  EXPECT_EQ(store.load(kKey), "tok-ไทย-second");
  EXPECT_EQ(store.load(kTestKey), "test server token");

  store.clear(kKey);
  EXPECT_EQ(store.load(kKey), std::nullopt);
  EXPECT_EQ(store.load(kTestKey), "test server token");
  store.clear(kKey);  // nothing stored: still fine
  store.clear(kTestKey);
  EXPECT_EQ(store.load(kTestKey), std::nullopt);
}

TEST(Keyring, TheTokenCommandsUseIt) {
  gtk::SecretStore store;
  cmd::HostContext ctx;
  ctx.serverOrigin = identity::kDefaultApiOrigin;
  ctx.credentials = &store;
  cmd::Registry reg;
  cmd::registerCommands(reg, ctx);
  ASSERT_TRUE(reg.call("save_token", {{"token", "abc.def"}}).ok);
  EXPECT_EQ(reg.call("load_token", cmd::Json::object()).value, "abc.def");
  // Read past the commands: with the default server origin, the token is kept under the plain
  // "session" key.
  EXPECT_EQ(store.load(kKey), "abc.def");
  EXPECT_TRUE(reg.call("clear_token", cmd::Json::object()).ok);
  // No stored token is a normal answer, null, and clearing once more on the next line succeeds as
  // well.
  EXPECT_EQ(reg.call("load_token", cmd::Json::object()).value, nullptr);
  EXPECT_TRUE(reg.call("clear_token", cmd::Json::object()).ok);
}

TEST(NoSecretService, SaveFailsFastLoadIsNullClearSucceeds) {
  gtk::SecretStore store;
  auto start = std::chrono::steady_clock::now();
  auto saved = store.save(kKey, "token");
  ASSERT_FALSE(saved.ok);
  EXPECT_FALSE(saved.error.empty());
  std::printf("save failed with: %s\n", saved.error.c_str());
  EXPECT_EQ(store.load(kKey), std::nullopt);
  store.clear(kKey);
  // The limit covers save, load and clear together, so none of them may sit waiting for a service.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  cmd::HostContext ctx;
  ctx.serverOrigin = identity::kDefaultApiOrigin;
  ctx.credentials = &store;
  cmd::Registry reg;
  cmd::registerCommands(reg, ctx);
  cmd::Outcome o = reg.call("save_token", {{"token", "t"}});
  EXPECT_FALSE(o.ok);
  // The command passes on the store's own text unchanged. Only saving reports the failure; loading
  // answers null and clearing succeeds.
  EXPECT_EQ(o.error, saved.error);
  EXPECT_EQ(reg.call("load_token", cmd::Json::object()).value, nullptr);
  EXPECT_TRUE(reg.call("clear_token", cmd::Json::object()).ok);
}

// Owns the Secret Service's bus name on a connection of its own and drops
// every call sent to it, like a service stuck behind a prompt.
class SilentService {
 public:
  // Uses a connection of its own instead of GLib's shared one, so the filter touches no other
  // traffic in this process. Any step may fail and merely leaves owned_ false, so a test has to
  // check owned() first.
  SilentService() {
    GError* err = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (address) {
      conn_ = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &err);
      g_free(address);
    }
    g_clear_error(&err);
    if (!conn_) return;
    // Installed before the name is requested, so no call sent to that name can arrive unfiltered.
    g_dbus_connection_add_filter(conn_, dropCalls, nullptr, nullptr);
    // Flag 4 is D-Bus's "do not queue": if the name is already taken, the reply says so at once
    // instead of putting this connection in line.
    GVariant* r =
        g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
    g_clear_error(&err);
    if (r) {
      guint32 reply = 0;
      g_variant_get(r, "(u)", &reply);
      owned_ = reply == 1;  // primary owner
      g_variant_unref(r);
    }
  }
  ~SilentService() {
    if (conn_) {
      // Closing the connection also makes the bus release the name.
      g_dbus_connection_close_sync(conn_, nullptr, nullptr);
      g_object_unref(conn_);
    }
  }
  bool owned() const { return owned_; }

 private:
  static GDBusMessage* dropCalls(GDBusConnection*, GDBusMessage* msg, gboolean incoming, gpointer) {
    // Only incoming calls are swallowed. Replies must pass, or the answer to RequestName would
    // never arrive. The filter owns the message, so it has to release what it does not return; the
    // caller gets no reply and waits for its own time limit.
    if (incoming && g_dbus_message_get_message_type(msg) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      g_object_unref(msg);
      return nullptr;
    }
    return msg;
  }
  GDBusConnection* conn_ = nullptr;
  bool owned_ = false;
};

// The time limit holds even when the service never answers.
TEST(SilentSecretService, SaveGivesUpAtTheLimit) {
  SilentService silent;
  ASSERT_TRUE(silent.owned());
  gtk::SecretStore store(1500ms);
  auto start = std::chrono::steady_clock::now();
  auto saved = store.save(kKey, "token");
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(saved.ok);
  EXPECT_EQ(saved.error, "the credential store did not answer in time");
  // The lower bound shows that the store really waited for its 1500 ms, less 100 ms of leeway, and
  // did not fail early for another reason.
  EXPECT_GE(took, 1400ms);
  EXPECT_LT(took, 3s);
  EXPECT_EQ(store.load(kKey), std::nullopt);
}

}  // namespace
