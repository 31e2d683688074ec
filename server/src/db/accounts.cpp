#include "db/accounts.hpp"

#include "util/clock.hpp"
#include "util/random.hpp"

namespace orv::db {

namespace {
Person read_person(Query& q) { return Person{q.text(0), q.opt_text(1), q.text(2), q.i64(3) != 0}; }
}  // namespace

bool any_person(Connection& db) {
  auto q = db.query("SELECT EXISTS (SELECT 1 FROM persons)");
  return q.step() && q.i64(0) != 0;
}

std::string create_person(Connection& db, const std::optional<std::string>& email, const std::string& pw_hash,
                          bool is_master, int64_t now_ms) {
  std::string id = new_id();
  db.exec("INSERT INTO persons (id, email, pw_hash, is_master, created) VALUES (?, ?, ?, ?, ?)", id, email, pw_hash,
          is_master, iso_utc(now_ms));
  return id;
}

std::string create_org(Connection& db, const std::string& name, const std::string& plan, int64_t credit_satang,
                       bool self, int64_t now_ms) {
  std::string id = new_id();
  db.exec("INSERT INTO orgs (id, name, plan, credit_satang, self, markup, created) VALUES (?, ?, ?, ?, ?, ?, ?)", id,
          name, plan, credit_satang, self, self ? 1.0 : 1.10, iso_utc(now_ms));
  return id;
}

std::string create_user(Connection& db, const NewUser& u, int64_t now_ms) {
  std::string id = new_id();
  std::string now = iso_utc(now_ms);
  std::optional<std::string> joined;
  if (u.status == "active") joined = now;
  db.exec(
      "INSERT INTO users (id, person_id, org_id, nick, role, status, cap_satang, cap_mode, cap_since, invite_token, "
      "invite_expires_ms, joined, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      id, u.person_id, u.org_id, u.nick, u.role, u.status, u.cap_satang, u.cap_mode, now, u.invite_token,
      u.invite_expires_ms, joined, now);
  return id;
}

std::optional<Person> person_by_id(Connection& db, const std::string& id) {
  auto q = db.query("SELECT id, email, pw_hash, is_master FROM persons WHERE id = ?", id);
  if (!q.step()) return std::nullopt;
  return read_person(q);
}

std::optional<Person> person_by_login(Connection& db, const std::string& login) {
  if (login.empty()) return std::nullopt;
  {
    auto q = db.query("SELECT id, email, pw_hash, is_master FROM persons WHERE email = ?", login);
    if (q.step()) return read_person(q);
  }
  auto q = db.query(
      "SELECT p.id, p.email, p.pw_hash, p.is_master FROM users u JOIN persons p ON p.id = u.person_id "
      "WHERE u.nick = ? AND u.status = 'active' LIMIT 1",
      login);
  if (q.step()) return read_person(q);
  return std::nullopt;
}

std::vector<Membership> memberships(Connection& db, const std::string& person_id) {
  std::vector<Membership> out;
  auto q = db.query(
      "SELECT u.id, o.id, o.name, u.nick, u.role FROM users u JOIN orgs o ON o.id = u.org_id "
      "WHERE u.person_id = ? AND u.status = 'active' ORDER BY u.created, u.rowid",
      person_id);
  while (q.step()) out.push_back(Membership{q.text(0), q.text(1), q.text(2), q.text(3), q.text(4)});
  return out;
}

bool nick_taken(Connection& db, const std::string& nick, const std::string& except_person) {
  auto q = db.query(
      "SELECT EXISTS (SELECT 1 FROM users WHERE nick = ? AND status != 'removed' "
      "AND (person_id IS NULL OR person_id != ?))",
      nick, except_person);
  return q.step() && q.i64(0) != 0;
}

bool email_taken(Connection& db, const std::string& email, const std::string& except_person) {
  auto q = db.query("SELECT EXISTS (SELECT 1 FROM persons WHERE email = ? AND id != ?)", email, except_person);
  return q.step() && q.i64(0) != 0;
}

}  // namespace orv::db
