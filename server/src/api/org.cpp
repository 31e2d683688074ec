// The organisation and its members: GET /api/org, /api/org/keys,
// POST /api/org/members, PATCH and DELETE /api/org/members/{id},
// POST /api/org/members/{id}/reset-link.
#include <cmath>

#include "api/areas.hpp"
#include "api/joining.hpp"
#include "auth/rules.hpp"
#include "db/accounts.hpp"
#include "db/ledger.hpp"
#include "http/fields.hpp"
#include "money/keys.hpp"
#include "money/prices.hpp"
#include "util/clock.hpp"
#include "util/random.hpp"

namespace orv::api {

namespace {

using money::baht;

// Limits capTHB in baht. At the limit the amount is 1e11 satang, which fits easily in int64_t, so
// the conversion in cap_satang cannot overflow.
constexpr double kMaxCapBaht = 1e9;
constexpr const char* kLastManager = "An organisation needs at least one manager";

// Invite tokens and provider key texts go to managers and the platform owner.
bool sees_secrets(const Identity& me) { return me.manager() || me.is_master; }

// Builds the answer from one organisation row, then one row per member, with separate lookups for
// each member's cap and spending. Any member may call it; sees_secrets decides how much of it is
// filled in.
Json org(http::Call& c) {
  const Identity& me = c.me();
  int64_t now = c.now();
  auto q = c.db.query("SELECT name, plan FROM orgs WHERE id = ?", me.org_id);
  if (!q.step()) not_found();
  Json org = {{"id", me.org_id},
              {"name", q.text(0)},
              {"plan", q.text(1)},
              {"spentTHB", baht(db::org_spent_satang(c.db, me.org_id))},
              {"balanceTHB", baht(db::org_balance_satang(c.db, me.org_id))}};
  bool secrets = sees_secrets(me);
  // Without the right to see secrets the "keys" field is absent, not null.
  if (secrets) org["keys"] = money::keys_json(c.db, true);

  Json members = Json::array();
  // The LEFT JOIN keeps members who have no person row yet, such as those still invited; their
  // email comes back as null. COALESCE falls back to the creation time until a joining time is
  // set, and rowid keeps the order stable when two rows share a creation time.
  auto m = c.db.query(
      "SELECT u.id, u.nick, u.role, u.status, p.email, u.invite_token, u.invite_expires_ms, "
      "COALESCE(u.joined, u.created) FROM users u LEFT JOIN persons p ON p.id = u.person_id "
      "WHERE u.org_id = ? AND u.status != 'removed' ORDER BY u.created, u.rowid",
      me.org_id);
  while (m.step()) {
    std::string id = m.text(0);
    auto cap = db::cap_figures(c.db, id, now);
    // The inviteToken field starts as null so that each row has it. It is replaced below only for
    // an invited member whose expiry is later than now; an invite that expires exactly now already
    // shows null.
    Json row = {{"id", id},
                {"nick", m.text(1)},
                {"role", m.text(2)},
                {"status", m.text(3)},
                {"email", m.opt_text(4) ? Json(*m.opt_text(4)) : Json(nullptr)},
                {"capTHB", baht(cap.cap_satang)},
                {"capMode", cap.cap_mode},
                {"capUsedTHB", baht(cap.used_satang)},
                {"spentTHB", baht(db::user_spent_since(c.db, id, ""))},
                {"inviteToken", nullptr},
                {"joined", m.text(7)}};
    // A live invite's token, while it can still be used.
    if (secrets && m.text(3) == "invited" && m.opt_text(5) && m.i64(6) > now) row["inviteToken"] = *m.opt_text(5);
    members.push_back(row);
  }
  return {{"org", org}, {"members", members}};
}

// The parts of a users row that the handlers check before they change it, read once by
// find_member.
struct Member {
  std::string id;
  std::string nick;
  std::string role;
  std::string status;
  // Empty while the membership is not tied to a person. A reset link is made for the person, not
  // for the membership, so reset_link needs it.
  std::optional<std::string> person_id;
};

// A member of the caller's organisation that has not been removed; others
// answer 404 whether they exist or not.
Member find_member(http::Call& c, const std::string& id) {
  // The org_id condition confines update, remove and reset_link to the caller's organisation. The
  // statements they run afterwards match by id alone, so this lookup must come first.
  auto q = c.db.query(
      "SELECT id, nick, role, status, person_id FROM users WHERE id = ? AND org_id = ? AND status != 'removed'", id,
      c.me().org_id);
  if (!q.step()) not_found("No such member");
  return {q.text(0), q.text(1), q.text(2), q.text(3), q.opt_text(4)};
}

// Counts only managers whose status is active. With one active and one invited manager the result
// is 1, so the active one can be neither demoted nor removed until the other has joined.
int64_t active_managers(http::Call& c) {
  auto q = c.db.query("SELECT COUNT(*) FROM users WHERE org_id = ? AND role = 'manager' AND status = 'active'",
                      c.me().org_id);
  return q.step() ? q.i64(0) : 0;
}

int64_t cap_satang(const Json& body) {
  double cap = fields::number(body, "capTHB");
  if (cap < 0 || cap > kMaxCapBaht) bad_request("The quota must be a number of baht from 0 up");
  // Rounds rather than truncates, because baht fractions are inexact as doubles: 0.29 * 100 comes
  // out just below 29, which a plain cast would turn into 28 satang.
  return std::llround(cap * 100);
}

Json invite(http::Call& c) {
  const Identity& me = c.me();
  std::string nick = rules::check_nick(fields::text(c.body, "nick"));
  std::string role = fields::opt_text(c.body, "role").value_or("member");
  if (role != "member" && role != "manager") bad_request("The role is \"member\" or \"manager\"");
  // Leaving capTHB out stores the same value as sending 0.
  int64_t cap = fields::has(c.body, "capTHB") ? cap_satang(c.body) : 0;
  // Asked before the row is created, so that a taken name answers 409 with a clear message.
  if (db::nick_taken(c.db, nick, "")) fail(409, "That username is taken");
  int64_t now = c.now();
  db::NewUser u;
  u.org_id = me.org_id;
  u.nick = nick;
  u.role = role;
  u.status = "invited";
  u.cap_satang = cap;
  u.invite_token = new_link_token();
  // An absolute time in milliseconds, which org() later compares with the current time.
  u.invite_expires_ms = now + kLinkLifetime.count();
  std::string id = db::create_user(c.db, u, now);
  return {{"id", id}, {"nick", nick}, {"inviteToken", *u.invite_token}};
}

Json update(http::Call& c) {
  Member m = find_member(c, c.arg(1));
  // Exactly one kind of change is allowed per request. A body with both capTHB and role counts 2
  // and is refused, and so is one with none of the four, which counts 0. The branches below rely
  // on this: the final else can only mean role.
  int fields_given = 0;
  for (const char* f : {"capTHB", "capMode", "resetCap", "role"}) fields_given += fields::has(c.body, f) ? 1 : 0;
  if (fields_given != 1) bad_request("Send one of capTHB, capMode, resetCap or role");
  std::string now = iso_utc(c.now());

  if (fields::has(c.body, "capTHB")) {
    // A new cap counts from now.
    c.db.exec("UPDATE users SET cap_satang = ?, cap_since = ? WHERE id = ?", cap_satang(c.body), now, m.id);
  } else if (fields::has(c.body, "capMode")) {
    std::string mode = fields::text(c.body, "capMode");
    if (mode != "manual" && mode != "monthly") bad_request("The cap mode is \"manual\" or \"monthly\"");
    c.db.exec("UPDATE users SET cap_mode = ? WHERE id = ?", mode, m.id);
  } else if (fields::has(c.body, "resetCap")) {
    if (!c.body["resetCap"].is_boolean()) bad_request("The field \"resetCap\" must be true or false");
    // Sending false is valid and changes nothing, yet still answers ok. Sending true moves the
    // start of the counting period to now and leaves the cap amount as it is.
    if (c.body["resetCap"].get<bool>()) c.db.exec("UPDATE users SET cap_since = ? WHERE id = ?", now, m.id);
  } else {
    std::string role = fields::text(c.body, "role");
    if (role != "manager" && role != "member") bad_request("The role is \"member\" or \"manager\"");
    // Only demoting an active manager can lower the count, so an invited manager may be demoted
    // freely, and setting the role a member already has passes too.
    if (m.role == "manager" && role == "member" && m.status == "active" && active_managers(c) <= 1)
      fail(409, kLastManager);
    c.db.exec("UPDATE users SET role = ? WHERE id = ?", role, m.id);
  }
  return {{"ok", true}};
}

// Access ends at once (sessions and event streams of this membership only);
// the record stays for the ledger and authorship but leaves every list.
Json remove(http::Call& c) {
  Member m = find_member(c, c.arg(1));
  if (m.role == "manager" && m.status == "active" && active_managers(c) <= 1) fail(409, kLastManager);
  // Clearing the token along with the status means a removed row holds no invite token any more.
  c.db.exec("UPDATE users SET status = 'removed', invite_token = NULL WHERE id = ?", m.id);
  // The sessions must end first, because the result of that call tells end_streams which streams
  // to close.
  c.end_streams(end_sessions_of_user(c.db, m.id, c.now()));
  return {{"ok", true}};
}

Json reset_link(http::Call& c) {
  Member m = find_member(c, c.arg(1));
  // Both conditions are needed: person_id is dereferenced just below, and an active status alone
  // does not show that it is set.
  if (m.status != "active" || !m.person_id) fail(409, "That member has not joined yet — send the invite instead");
  std::string token = make_reset_link(c.db, *m.person_id, c.now());
  return {{"link", c.ctx.origin + "/reset/" + token}, {"nick", m.nick}};
}

}  // namespace

// Reading is open to members, while each route that writes asks for manager access. The handlers
// do not check the caller's role themselves, so a new route that changes members must ask for it
// here too.
void add_org(http::Router& r) {
  using http::Access;
  r.get("/api/org", {.access = Access::Member}, org);
  r.get("/api/org/keys", {.access = Access::Member},
        [](http::Call& c) -> Json { return money::keys_json(c.db, sees_secrets(c.me())); });
  r.post("/api/org/members", {.access = Access::Manager, .writes = true}, invite);
  r.patch(std::string("/api/org/members/") + http::kId, {.access = Access::Manager, .writes = true}, update);
  r.del(std::string("/api/org/members/") + http::kId, {.access = Access::Manager, .writes = true}, remove);
  r.post(std::string("/api/org/members/") + http::kId + "/reset-link", {.access = Access::Manager, .writes = true},
         reset_link);
}

}  // namespace orv::api
