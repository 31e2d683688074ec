// Sign-in: POST /api/register, /api/login, /api/login/switch, /api/forgot,
// /api/logout.
#include <algorithm>
#include <cctype>

#include "api/areas.hpp"
#include "api/sign_in.hpp"
#include "auth/rules.hpp"
#include "db/accounts.hpp"
#include "http/fields.hpp"

namespace orv::api {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

constexpr const char* kWrongLogin = "Wrong username or password";

std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

}  // namespace

// Checks a sign-in's password with backoff per account and per address. A
// login naming no account is checked against a dummy hash, so it takes as
// long as a real one and counts against the same limits. Answers the person
// when the password is right; 401 when not; 429 while the caller must wait.
db::Person check_password(http::Call& c, const std::string& login, const std::string& password) {
  auth::SignInGuard& guard = c.ctx.sign_in_guard;
  std::optional<db::Person> person = db::person_by_login(c.db, rules::fold_login(login));
  std::string account = person ? "person:" + person->id : "login:" + lower(login);
  std::string address = "addr:" + c.req.remote_addr;
  int64_t now = c.now();
  int64_t wait = std::max(guard.accounts.wait_ms(account, now), guard.addresses.wait_ms(address, now));
  if (wait > 0) {
    int64_t seconds = (wait + 999) / 1000;
    c.res.set_header("Retry-After", std::to_string(seconds));
    throw ApiError(429, "Too many wrong passwords — try again in " + std::to_string(seconds) + " s",
                   {{"retryAfter", seconds}});
  }
  bool right = verify_password(person ? person->pw_hash : dummy_hash(c.ctx.config.password_cost), password);
  if (!person || !right) {
    guard.accounts.failed(account, c.now());
    guard.addresses.failed(address, c.now());
    fail(401, kWrongLogin);
  }
  guard.accounts.succeeded(account);
  return *person;
}

namespace {

Json choice_json(const db::Membership& m) {
  return {{"userId", m.user_id}, {"org", m.org_name}, {"nick", m.nick}, {"role", m.role}};
}

Json register_owner(http::Call& c) {
  if (db::any_person(c.db)) fail(403, "Accounts are created by invitation");
  std::string org_name = fields::text(c.body, "orgName");
  std::string nick = fields::text(c.body, "nick");
  std::string email = fields::text(c.body, "email");
  std::string password = fields::raw_text(c.body, "password");
  rules::check_org_name(org_name);
  nick = rules::check_nick(nick);
  rules::check_email(email);
  rules::check_password(password);
  std::string hash = hash_password(password, c.ctx.config.password_cost);

  // The check is repeated under the write lock: of two racing first runs,
  // exactly one creates the owner.
  db::Transaction tx(c.db, db::Transaction::Kind::Write);
  if (db::any_person(c.db)) fail(403, "Accounts are created by invitation");
  int64_t now = c.now();
  std::string person = db::create_person(c.db, email, hash, true, now);
  std::string org = db::create_org(c.db, org_name, "Platform", 0, true, now);
  db::NewUser user;
  user.person_id = person;
  user.org_id = org;
  user.nick = nick;
  user.role = "manager";
  std::string user_id = db::create_user(c.db, user, now);
  std::string token = issue_session(c.db, user_id, now, duration_cast<milliseconds>(kRememberedSession));
  tx.commit();
  return {{"token", token}};
}

Json login(http::Call& c) {
  std::string login = fields::text(c.body, "login");
  std::string password = fields::raw_text(c.body, "password");
  bool remember = fields::opt_bool(c.body, "remember", false);
  auto chosen = fields::opt_text(c.body, "userId");

  db::Person person_record = check_password(c, login, password);
  const db::Person* person = &person_record;
  auto orgs = db::memberships(c.db, person->id);
  if (orgs.empty()) fail(403, "This sign-in no longer belongs to an organisation");

  const db::Membership* pick = nullptr;
  if (chosen) {
    auto it = std::find_if(orgs.begin(), orgs.end(), [&](const auto& m) { return m.user_id == *chosen; });
    if (it == orgs.end()) fail(403, "That organisation is not one of yours");
    pick = &*it;
  } else if (orgs.size() > 1) {
    Json choose = Json::array();
    for (const auto& m : orgs) choose.push_back(choice_json(m));
    return {{"choose", choose}};
  } else {
    pick = &orgs.front();
  }

  db::Transaction tx(c.db, db::Transaction::Kind::Write);
  auto life = remember ? kRememberedSession : kShortSession;
  std::string token = issue_session(c.db, pick->user_id, c.now(), duration_cast<milliseconds>(life));
  tx.commit();
  return {{"token", token}};
}

Json switch_org(http::Call& c) {
  const Identity& me = c.me();
  std::string target = fields::text(c.body, "userId");
  auto orgs = db::memberships(c.db, me.person_id);
  auto it = std::find_if(orgs.begin(), orgs.end(), [&](const auto& m) { return m.user_id == target; });
  if (it == orgs.end()) fail(403, "That organisation is not one of yours");
  if (target == me.user_id) bad_request("You are already signed in to that organisation");
  // The old session ends: the client replaces its token with the new one,
  // which ends when the old one would have (a switch never extends a sign-in).
  int64_t now = c.now();
  end_session(c.db, me.digest, now);
  c.end_streams({me.digest});
  std::string token = issue_session(c.db, target, now, milliseconds(std::max<int64_t>(1, me.expires_ms - now)));
  return {{"token", token}};
}

// The people who can send this sign-in a reset link: for a member the
// organisation's managers, for a manager the platform owner. A login naming
// no account runs the same queries and answers the same shape as a member of
// an organisation without managers, and every caller is limited per address,
// so the answers neither reveal accounts nor hand out addresses in bulk.
Json forgot(http::Call& c) {
  std::string login = fields::text(c.body, "login");
  if (login.empty()) bad_request("Enter your username or email.");
  if (!c.ctx.sign_in_guard.forgot.allow("addr:" + c.req.remote_addr, c.now())) {
    c.res.set_header("Retry-After", "60");
    throw ApiError(429, "Too many reset requests — try again in a minute", {{"retryAfter", 60}});
  }
  Json contacts = Json::array();
  auto add = [&](const std::string& email) {
    if (std::find(contacts.begin(), contacts.end(), email) == contacts.end()) contacts.push_back(email);
  };
  auto person = db::person_by_login(c.db, rules::fold_login(login));
  std::string person_id = person ? person->id : std::string();
  auto orgs = db::memberships(c.db, person_id);
  if (orgs.empty()) {
    // No account: the query a member's lookup makes, for no organisation.
    db::Membership none;
    none.role = "member";
    orgs.push_back(none);
  }
  for (const auto& m : orgs) {
    if (m.role == "manager") {
      auto q = c.db.query("SELECT email FROM persons WHERE is_master = 1 AND email IS NOT NULL AND id != ?", person_id);
      while (q.step()) add(q.text(0));
    } else {
      auto q = c.db.query(
          "SELECT p.email FROM users u JOIN persons p ON p.id = u.person_id "
          "WHERE u.org_id = ? AND u.role = 'manager' AND u.status = 'active' AND p.email IS NOT NULL AND p.id != ? "
          "ORDER BY u.created, u.rowid",
          m.org_id, person_id);
      while (q.step()) add(q.text(0));
    }
  }
  return {{"contacts", contacts}};
}

}  // namespace

void add_auth(http::Router& r) {
  using http::Access;
  r.post("/api/register", {.access = Access::Public, .own_tx = true, .hashes = true}, register_owner);
  r.post("/api/login", {.access = Access::Public, .own_tx = true, .hashes = true}, login);
  r.post("/api/login/switch", {.access = Access::Member, .writes = true}, switch_org);
  r.post("/api/forgot", {.access = Access::Public}, forgot);
  r.post("/api/logout", {.access = Access::Member, .writes = true}, [](http::Call& c) -> Json {
    end_session(c.db, c.me().digest, c.now());
    c.end_streams({c.me().digest});
    return {{"ok", true}};
  });
}

}  // namespace orv::api
