// The sign-in token in the platform credential store: save_token,
// load_token, clear_token.
//
// These run as background work, not on the channel's main-thread path. The
// store answers over D-Bus, usually in milliseconds, but it can also take
// seconds or never answer at all (a keyring unlock prompt nobody sees). The
// worker waits for the answer with the store's time limit; the main loop
// keeps running untouched (no nested loop spins on it) and the page's promise
// settles when the worker is done.
#include "app/identity.h"
#include "commands/host_context.h"

namespace orv::cmd {
namespace {

// A stored secret goes back to the page as JSON text, which must be UTF-8.
bool isUtf8(const std::string& s) {
  try {
    (void)Json(s).dump();
    return true;
  } catch (const Json::exception&) {
    return false;
  }
}

}  // namespace

CredentialKey tokenKey(const std::string& serverOrigin) {
  std::string account = "session";
  if (serverOrigin != identity::kDefaultApiOrigin) account += " " + serverOrigin;
  return {identity::kBundleId, account};
}

void registerTokenCommands(Registry& reg, HostContext& ctx) {
  reg.add({"save_token", {{"token", ArgType::Text}}, Kind::Background, [&ctx](const Json& a) {
             if (!ctx.credentials) return Outcome::fail("this system has no credential store");
             auto saved = ctx.credentials->save(tokenKey(ctx.serverOrigin), a["token"].get<std::string>());
             if (!saved.ok) return Outcome(saved.failure());
             return Outcome::of(nullptr);
           }});
  reg.add({"load_token", {}, Kind::Background, [&ctx](const Json&) {
             try {
               auto token = ctx.credentials ? ctx.credentials->load(tokenKey(ctx.serverOrigin)) : std::nullopt;
               if (token && isUtf8(*token)) return Outcome::of(*token);
             } catch (...) {
               // any failure reads as "no token"
             }
             return Outcome::of(nullptr);
           }});
  reg.add({"clear_token", {}, Kind::Background, [&ctx](const Json&) {
             try {
               if (ctx.credentials) ctx.credentials->clear(tokenKey(ctx.serverOrigin));
             } catch (...) {
               // clearing never fails
             }
             return Outcome::of(nullptr);
           }});
}

}  // namespace orv::cmd
