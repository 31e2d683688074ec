// The token commands over a stand-in credential store: the entry they use
// for each server origin, and how store failures reach the page.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "app/identity.h"
#include "commands/host_context.h"

using namespace orv;
using namespace orv::cmd;

namespace {

// Keeps secrets in a map and can be told to fail in two ways, by returning an error or by
// throwing. Tests may also read and fill `items` directly, going round the commands.
struct MemoryStore : CredentialStore {
  std::map<std::string, std::string> items;  // "service|account" -> secret
  std::optional<std::string> failure;        // every call fails with this
  bool throws = false;

  static std::string id(const CredentialKey& k) { return k.service + "|" + k.account; }
  Status save(const CredentialKey& k, const std::string& s) override {
    if (throws) throw std::runtime_error("store exploded");
    if (failure) return fail(*failure);
    items[id(k)] = s;
    return Status::success();
  }
  std::optional<std::string> load(const CredentialKey& k) override {
    if (throws) throw std::runtime_error("store exploded");
    // `load` has no way to report an error, so a failing store looks the same as one without the
    // entry.
    if (failure || !items.count(id(k))) return std::nullopt;
    return items[id(k)];
  }
  void clear(const CredentialKey& k) override {
    if (throws) throw std::runtime_error("store exploded");
    items.erase(id(k));
  }
};

// Sets up the registry over its own store. The context must be filled in before
// `registerCommands`, and it points at this object's `store`, so a copied Host would still use the
// store of the first.
struct Host {
  explicit Host(std::string origin) {
    ctx.serverOrigin = std::move(origin);
    ctx.credentials = &store;
    registerCommands(reg, ctx);
  }
  MemoryStore store;
  HostContext ctx;
  Registry reg;
};

// A token that is absent loads as null and not as an error, and clearing twice succeeds both
// times. The second save must overwrite the first.
TEST(TokenCommands, SaveLoadClearRoundTrip) {
  Host h(identity::kDefaultApiOrigin);
  EXPECT_EQ(h.reg.call("load_token", Json::object()).value, nullptr);
  ASSERT_TRUE(h.reg.call("save_token", {{"token", "tok-1"}}).ok);
  ASSERT_TRUE(h.reg.call("save_token", {{"token", "tok-ไทย-2"}}).ok);  // replaces
  EXPECT_EQ(h.reg.call("load_token", Json::object()).value, "tok-ไทย-2");
  EXPECT_TRUE(h.reg.call("clear_token", Json::object()).ok);
  EXPECT_EQ(h.reg.call("load_token", Json::object()).value, nullptr);
  EXPECT_TRUE(h.reg.call("clear_token", Json::object()).ok);
  EXPECT_FALSE(h.reg.call("save_token", Json::object()).ok);  // refused before running
  EXPECT_TRUE(h.store.items.empty());
}

// The default origin uses the plain account "session", and another origin adds itself to that
// name. A host talking to a test server therefore neither sees nor overwrites the production
// token.
TEST(TokenCommands, EachServerOriginHasItsOwnEntry) {
  EXPECT_EQ(tokenKey(identity::kDefaultApiOrigin).account, "session");
  EXPECT_EQ(tokenKey(identity::kDefaultApiOrigin).service, "co.ostrandfilms.orvane");
  EXPECT_EQ(tokenKey("http://127.0.0.1:8787").account, "session http://127.0.0.1:8787");

  Host test("http://127.0.0.1:8787");
  test.store.items["co.ostrandfilms.orvane|session"] = "production token";
  EXPECT_EQ(test.reg.call("load_token", Json::object()).value, nullptr);
  ASSERT_TRUE(test.reg.call("save_token", {{"token", "test token"}}).ok);
  EXPECT_EQ(test.store.items["co.ostrandfilms.orvane|session http://127.0.0.1:8787"], "test token");
  EXPECT_EQ(test.store.items["co.ostrandfilms.orvane|session"], "production token");
}

// Saving reports the store's own message, since the user would otherwise believe the token was
// kept. Loading answers null and clearing succeeds, whether the store returns an error, throws or
// is absent.
TEST(TokenCommands, StoreFailuresFailSaveOnly) {
  Host h(identity::kDefaultApiOrigin);
  h.store.failure = "The name org.freedesktop.secrets was not provided by any .service files";
  Outcome saved = h.reg.call("save_token", {{"token", "t"}});
  ASSERT_FALSE(saved.ok);
  EXPECT_EQ(saved.error, *h.store.failure);
  EXPECT_EQ(h.reg.call("load_token", Json::object()).value, nullptr);
  EXPECT_TRUE(h.reg.call("clear_token", Json::object()).ok);

  h.store.throws = true;
  EXPECT_FALSE(h.reg.call("save_token", {{"token", "t"}}).ok);
  Outcome loaded = h.reg.call("load_token", Json::object());
  EXPECT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.value, nullptr);
  EXPECT_TRUE(h.reg.call("clear_token", Json::object()).ok);

  // No store on this system at all.
  HostContext bare;
  // `bare` has no credential store set, yet the commands must still be registered and give an
  // answer.
  Registry r;
  registerCommands(r, bare);
  EXPECT_FALSE(r.call("save_token", {{"token", "t"}}).ok);
  EXPECT_EQ(r.call("load_token", Json::object()).value, nullptr);
  EXPECT_TRUE(r.call("clear_token", Json::object()).ok);
}

TEST(TokenCommands, ServerUrlAnswersTheAcceptedOrigin) {
  Host h("http://127.0.0.1:8787");
  EXPECT_EQ(h.reg.call("server_url", Json::object()).value, "http://127.0.0.1:8787");
}

}  // namespace
