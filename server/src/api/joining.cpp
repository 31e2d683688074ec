/*
 * Redeems link tokens for accounts and sessions. The redeeming functions check the token and the
 * typed fields, do the slow password work, and only then open a write transaction, read the clock
 * again and repeat the checks that another request may have changed meanwhile. The account rows,
 * the used mark and the session changes are then committed together. The live_ and check_ helpers
 * do not return on a dead link, so the code after them can count on a usable one. Reset links are
 * found by digest, while both kinds of invite are found by the token itself.
 */
#include "api/joining.hpp"

#include <algorithm>
#include <cctype>

#include "api/sign_in.hpp"
#include "auth/passwords.hpp"
#include "auth/rules.hpp"
#include "auth/sessions.hpp"
#include "db/accounts.hpp"
#include "util/clock.hpp"
#include "util/random.hpp"

namespace orv::api {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Goes out with 410, for a token that matches a row which can no longer be used; kInviteUnknown
// goes out with 404, when no row matches.
constexpr const char* kInviteGone = "This invite link has expired or was already used";
constexpr const char* kInviteUnknown = "This invite link is not valid — ask for a new one";

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// and a plain char may be negative.
std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Takes the id of a users row, not of a person: a session belongs to one membership.
std::string start_session(db::Connection& db, const std::string& user_id, int64_t now) {
  return issue_session(db, user_id, now, duration_cast<milliseconds>(kRememberedSession));
}

}  // namespace

std::string new_link_token() {
  // Draws a whole new token until the text is absent in any letter case, so one holding "NewOrg"
  // is dropped too.
  for (;;) {
    std::string t = new_token();
    if (lower(t).find("neworg") == std::string::npos) return t;
  }
}

std::string make_reset_link(db::Connection& db, const std::string& person_id, int64_t now_ms) {
  std::string token = new_link_token();
  // The returned token is the only plain copy, so a lost link cannot be shown again, only
  // replaced. The expiry is 604,800,000 ms after creation: made at 1,000, the link ends at
  // 604,801,000.
  db.exec("INSERT INTO reset_links (digest, person_id, created_ms, expires_ms) VALUES (?, ?, ?, ?)",
          token_digest(token), person_id, now_ms, now_ms + kLinkLifetime.count());
  return token;
}

InviteInfo live_invite(db::Connection& db, const std::string& token, int64_t now_ms) {
  // Empty and overlong tokens get the same 404 as unknown ones, before the database is asked.
  if (token.empty() || token.size() > 200) not_found(kInviteUnknown);
  // A missing expiry becomes 0, which the check below counts as long past. Organisation invites
  // differ: there a null expiry means no end.
  auto q = db.query(
      "SELECT u.id, u.org_id, o.name, u.nick, u.role, u.cap_satang, u.status, COALESCE(u.invite_expires_ms, 0) "
      "FROM users u JOIN orgs o ON o.id = u.org_id WHERE u.invite_token = ?",
      token);
  if (!q.step()) not_found(kInviteUnknown);
  // Accepting sets the status to 'active' but keeps the token on the row, so a second use of the
  // link answers 410 rather than 404. The link is already dead at the exact expiry millisecond.
  if (q.text(6) != "invited" || q.i64(7) <= now_ms) fail(410, kInviteGone);
  return {q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.i64(5)};
}

void check_org_invite(db::Connection& db, const std::string& token, int64_t now_ms) {
  auto q = db.query("SELECT used, revoked, expires_ms FROM org_invites WHERE token = ?", token);
  if (token.empty() || !q.step()) not_found(kInviteUnknown);
  // A null expiry never runs out; such an invite ends only by being used or revoked.
  bool expired = !q.is_null(2) && q.i64(2) <= now_ms;
  if (q.i64(0) != 0 || q.i64(1) != 0 || expired) fail(410, kInviteGone);
}

std::string live_reset_link(db::Connection& db, const std::string& token, int64_t now_ms) {
  if (token.empty() || token.size() > 200) not_found("This reset link is not valid");
  auto q = db.query("SELECT person_id, expires_ms, used_ms FROM reset_links WHERE digest = ?", token_digest(token));
  if (!q.step()) not_found("This reset link is not valid");
  // A null used_ms means unused; once use_reset_link fills it in, the link is spent whatever its
  // expiry.
  if (!q.is_null(2) || q.i64(1) <= now_ms) fail(410, "This reset link has expired or was already used");
  return q.text(0);
}

std::string accept_invite(http::Call& c, const std::string& token, const std::optional<std::string>& email,
                          const std::string& password) {
  // This early check only saves the cost of hashing for a dead link; the result that counts is
  // read again under the lock.
  live_invite(c.db, token, c.now());
  if (email) {
    rules::check_email(*email);
    if (db::email_taken(c.db, *email, ""))
      throw ApiError(409, "That email already has an Orvane account — sign in to join with it",
                     {{"code", "have-account"}});
  }
  rules::check_password(password);
  // Hashing is slow on purpose, so it runs before the write lock is taken and other writers need
  // not wait for it.
  std::string hash = hash_password(password, c.ctx.config.password_cost);

  // Checked again under the write lock: of two racing acceptances one wins.
  db::Transaction tx(c.db, db::Transaction::Kind::Write);
  // Hashing and waiting for the lock take time, so a fresh clock reading decides whether the
  // invite is still live.
  int64_t now = c.now();
  InviteInfo inv = live_invite(c.db, token, now);
  if (email && db::email_taken(c.db, *email, ""))
    throw ApiError(409, "That email already has an Orvane account — sign in to join with it",
                   {{"code", "have-account"}});
  std::string person = db::create_person(c.db, email, hash, false, now);
  // Leaving 'invited' is what uses up the link, since live_invite accepts no other status.
  c.db.exec("UPDATE users SET person_id = ?, status = 'active', joined = ? WHERE id = ?", person, iso_utc(now),
            inv.user_id);
  std::string session = start_session(c.db, inv.user_id, now);
  tx.commit();
  return session;
}

std::string link_invite(http::Call& c, const std::string& token, const std::string& login,
                        const std::string& password) {
  live_invite(c.db, token, c.now());
  // The password is checked before the lock is taken, and a failed sign-in leaves the invite
  // unused.
  db::Person person = check_password(c, login, password);

  db::Transaction tx(c.db, db::Transaction::Kind::Write);
  int64_t now = c.now();
  InviteInfo inv = live_invite(c.db, token, now);
  // Read under the write lock, so two invites to the same organisation, accepted at once by one
  // person, cannot both pass the test below.
  auto mine = db::memberships(c.db, person.id);
  if (std::any_of(mine.begin(), mine.end(), [&](const auto& m) { return m.org_id == inv.org_id; }))
    fail(409, "You already belong to " + inv.org_name);
  // One username everywhere: the joined record takes the person's own.
  std::string nick = mine.empty() ? inv.nick : mine.front().nick;
  c.db.exec("UPDATE users SET person_id = ?, status = 'active', joined = ?, nick = ? WHERE id = ?", person.id,
            iso_utc(now), nick, inv.user_id);
  std::string session = start_session(c.db, inv.user_id, now);
  tx.commit();
  return session;
}

std::string accept_org_invite(http::Call& c, const std::string& token, const std::string& org_name,
                              const std::string& nick_in, const std::string& email, const std::string& password) {
  check_org_invite(c.db, token, c.now());
  rules::check_org_name(org_name);
  // The name that check_nick returns, not the raw input, is the one tested for duplicates and
  // stored.
  std::string nick = rules::check_nick(nick_in);
  rules::check_email(email);
  rules::check_password(password);
  if (db::nick_taken(c.db, nick, "")) fail(409, "That username is taken");
  if (db::email_taken(c.db, email, "")) fail(409, "That email already has an Orvane account");
  std::string hash = hash_password(password, c.ctx.config.password_cost);

  db::Transaction tx(c.db, db::Transaction::Kind::Write);
  int64_t now = c.now();
  // The invite, username and email can all have been taken since the first look, so all three are
  // checked again; the format rules depend only on the input and are not.
  check_org_invite(c.db, token, now);
  if (db::nick_taken(c.db, nick, "")) fail(409, "That username is taken");
  if (db::email_taken(c.db, email, "")) fail(409, "That email already has an Orvane account");
  // A new organisation starts with no credit and pays the margin.
  std::string org = db::create_org(c.db, org_name, "Studio", 0, false, now);
  // The organisation and the person must exist first, because the user row below refers to both
  // ids.
  std::string person = db::create_person(c.db, email, hash, false, now);
  db::NewUser u;
  u.person_id = person;
  u.org_id = org;
  u.nick = nick;
  u.role = "manager";
  std::string user = db::create_user(c.db, u, now);
  // Marks the invite used in the same transaction that creates the organisation, so one link
  // cannot make two. The stored name is what the owner's invite list shows.
  c.db.exec("UPDATE org_invites SET used = 1, org_name = ?, org_id = ? WHERE token = ?", org_name, org, token);
  std::string session = start_session(c.db, user, now);
  tx.commit();
  return session;
}

void use_reset_link(http::Call& c, const std::string& token, const std::string& password) {
  live_reset_link(c.db, token, c.now());
  rules::check_password(password);
  std::string hash = hash_password(password, c.ctx.config.password_cost);

  db::Transaction tx(c.db, db::Transaction::Kind::Write);
  int64_t now = c.now();
  // The person comes from this second check, made under the lock, so two requests with one link
  // cannot both set a password.
  std::string person = live_reset_link(c.db, token, now);
  c.db.exec("UPDATE reset_links SET used_ms = ? WHERE digest = ?", now, token_digest(token));
  c.db.exec("UPDATE persons SET pw_hash = ? WHERE id = ?", hash, person);
  // Sessions end together with the password change, so a sign-in made with the old password does
  // not outlive it.
  c.end_streams(end_sessions_of_person(c.db, person, now));
  tx.commit();
}

}  // namespace orv::api
