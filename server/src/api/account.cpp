// The signed-in user: GET /api/me, POST /api/me/email, /api/me/nick,
// /api/me/merge.
#include "api/areas.hpp"
#include "api/sign_in.hpp"
#include "auth/rules.hpp"
#include "db/accounts.hpp"
#include "db/ledger.hpp"
#include "db/settings.hpp"
#include "http/fields.hpp"
#include "money/keys.hpp"
#include "money/prices.hpp"

namespace orv::api {

namespace {

using money::baht;

// The current build of the interface; a higher stored minimum shows the
// "Update required" gate.
constexpr int64_t kDefaultMinBuild = 20260909;

// A person has a separate user record in each organisation, so `nick`, `role` and `userId` belong
// to the membership and not to the person.
Json orgs_json(db::Connection& db, const std::string& person_id) {
  Json orgs = Json::array();
  for (const auto& m : db::memberships(db, person_id))
    orgs.push_back(
        {{"org", m.org_name}, {"nick", m.nick}, {"role", m.role}, {"orgId", m.org_id}, {"userId", m.user_id}});
  return orgs;
}

// Combines three scopes of the identity: the e-mail and organisation list come from the person,
// the cap and spending from the user record, and the balance, plan and keys from the current
// organisation.
Json me(http::Call& c) {
  const Identity& me = c.me();
  auto person = db::person_by_id(c.db, me.person_id);
  if (!person) fail(401, "Your session has ended — sign in again");
  int64_t now = c.now();

  auto cap = db::cap_figures(c.db, me.user_id, now);
  Json user = {
      {"id", me.user_id},
      {"nick", me.nick},
      {"isMaster", me.is_master},
      {"role", me.role},
  };
  // Without an address the `email` key is left out altogether and `needEmail` is true.
  if (person->email) user["email"] = *person->email;
  user["needEmail"] = !person->email.has_value();
  // Amounts are kept in satang, 100 to the baht, and converted only for the answer.
  user["capTHB"] = baht(cap.cap_satang);
  user["capMode"] = cap.cap_mode;
  user["capUsedTHB"] = baht(cap.used_satang);
  user["spentTHB"] = baht(cap.month_satang);
  user["orgs"] = orgs_json(c.db, me.person_id);

  auto q = c.db.query("SELECT name, plan, markup FROM orgs WHERE id = ?", me.org_id);
  if (!q.step()) not_found();
  // Provider key texts, even masked, go to managers and the platform owner only.
  Json keys = money::keys_json(c.db, me.manager() || me.is_master);
  Json org = {
      {"id", me.org_id},
      {"name", q.text(0)},
      {"plan", q.text(1)},
      {"keys", keys},
      {"spentTHB", baht(db::org_spent_satang(c.db, me.org_id))},
      {"balanceTHB", baht(db::org_balance_satang(c.db, me.org_id))},
      {"markup", q.f64(2)},
  };

  int64_t min_build = kDefaultMinBuild;
  // A stored setting replaces the default whether it is higher or lower. It must be decimal text,
  // because std::stoll throws on anything it cannot parse.
  if (auto s = db::setting(c.db, "min_build")) min_build = std::stoll(*s);
  // The keys appear both here and inside `org`; both come from the one value built for the
  // caller's role, so they show the same detail.
  return {{"user", user},
          {"org", org},
          {"keys", keys},
          {"fx", money::fx_json(c.ctx.config.fx_rate, now)},
          {"minBuild", min_build}};
}

Json set_email(http::Call& c) {
  const Identity& me = c.me();
  std::string email = fields::text(c.body, "email");
  rules::check_email(email);
  if (db::email_taken(c.db, email, me.person_id))
    fail(409, "That email already belongs to another account — link it instead");
  c.db.exec("UPDATE persons SET email = ? WHERE id = ?", email, me.person_id);
  return {{"ok", true}, {"email", email}};
}

// One username everywhere: every user record of the person changes.
Json set_nick(http::Call& c) {
  const Identity& me = c.me();
  std::string nick = fields::text(c.body, "nick");
  // The rule returns the name to use, and that form is what gets compared, stored and sent back.
  nick = rules::check_nick(nick);
  if (db::nick_taken(c.db, nick, me.person_id)) fail(409, "That username is taken");
  // Removed user records keep their old name.
  c.db.exec("UPDATE users SET nick = ? WHERE person_id = ? AND status != 'removed'", nick, me.person_id);
  return {{"nick", nick}};
}

// Moves the other sign-in's memberships to this person: the other account
// takes on this account's e-mail and password, and its sessions end.
Json merge(http::Call& c) {
  const Identity& me = c.me();
  std::string login = fields::text(c.body, "login");
  std::string password = fields::raw_text(c.body, "password");
  // The other account's password is checked before the write transaction opens, so that work is
  // not done inside it.
  auto other = check_password(c, login, password);
  if (other.id == me.person_id) bad_request("That is already this account");

  db::Transaction tx(c.db, db::Transaction::Kind::Write);
  auto mine = db::memberships(c.db, me.person_id);
  auto theirs = db::memberships(c.db, other.id);
  Json merged = Json::array();
  for (const auto& t : theirs) {
    // One shared organisation stops the whole merge, since the person would end up with two user
    // records there. With A and B here and C and B there, C is collected, then B fails; no row has
    // been changed by then.
    for (const auto& m : mine)
      if (m.org_id == t.org_id) fail(409, "Both accounts belong to " + t.org_name + " — they cannot be linked");
    merged.push_back({{"org", t.org_name}});
  }
  int64_t now = c.now();
  c.end_streams(end_sessions_of_person(c.db, other.id, now));
  // Moves the user records, removed ones included, before the other person is deleted, so none is
  // left pointing at a missing person.
  c.db.exec("UPDATE users SET person_id = ?, nick = ? WHERE person_id = ?", me.person_id, me.nick, other.id);
  auto self = db::person_by_id(c.db, me.person_id);
  // `other` still holds the e-mail and owner flag for the steps below. Deleting the row first
  // means the address is never on two persons at once.
  c.db.exec("DELETE FROM persons WHERE id = ?", other.id);
  // The owner flag is only ever added here: a merge does not take it from the caller.
  if (other.is_master) c.db.exec("UPDATE persons SET is_master = 1 WHERE id = ?", me.person_id);
  // The other address is adopted only if this account has none; otherwise it goes with the deleted
  // row.
  if (self && !self->email && other.email)
    c.db.exec("UPDATE persons SET email = ? WHERE id = ?", *other.email, me.person_id);
  // Read after the updates and before the commit, so `orgs` already includes the moved
  // memberships, while `merged` names just those.
  Json answer = {{"orgs", orgs_json(c.db, me.person_id)}, {"merged", merged}};
  tx.commit();
  return answer;
}

}  // namespace

void add_account(http::Router& r) {
  using http::Access;
  r.get("/api/me", {.access = Access::Member}, me);
  r.post("/api/me/email", {.access = Access::Member, .writes = true}, set_email);
  r.post("/api/me/nick", {.access = Access::Member, .writes = true}, set_nick);
  // The handler opens its own transaction, hence `own_tx` in place of `writes`; `hashes` goes with
  // its password check.
  r.post("/api/me/merge", {.access = Access::Member, .own_tx = true, .hashes = true}, merge);
}

}  // namespace orv::api
