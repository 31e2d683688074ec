#include "auth/sessions.hpp"

#include "util/random.hpp"

namespace orv {

std::optional<Identity> find_session(db::Connection& db, const std::string& token, int64_t now_ms) {
  if (token.empty() || token.size() > 200) return std::nullopt;
  auto q = db.query(
      "SELECT s.digest, u.id, u.person_id, u.org_id, u.nick, u.role, p.is_master, s.expires_ms "
      "FROM sessions s JOIN users u ON u.id = s.user_id JOIN persons p ON p.id = u.person_id "
      "WHERE s.digest = ? AND s.ended_ms IS NULL AND s.expires_ms > ? AND u.status = 'active'",
      token_digest(token), now_ms);
  if (!q.step()) return std::nullopt;
  Identity id;
  id.digest = q.text(0);
  id.user_id = q.text(1);
  id.person_id = q.text(2);
  id.org_id = q.text(3);
  id.nick = q.text(4);
  id.role = q.text(5);
  id.is_master = q.i64(6) != 0;
  id.expires_ms = q.i64(7);
  return id;
}

std::string issue_session(db::Connection& db, const std::string& user_id, int64_t now_ms,
                          std::chrono::milliseconds lifetime) {
  std::string token = new_token();
  db.exec("INSERT INTO sessions (digest, user_id, created_ms, expires_ms) VALUES (?, ?, ?, ?)", token_digest(token),
          user_id, now_ms, now_ms + lifetime.count());
  return token;
}

void end_session(db::Connection& db, const std::string& digest, int64_t now_ms) {
  db.exec("UPDATE sessions SET ended_ms = ? WHERE digest = ? AND ended_ms IS NULL", now_ms, digest);
}

std::vector<std::string> end_sessions_of_person(db::Connection& db, const std::string& person_id, int64_t now_ms) {
  std::vector<std::string> digests;
  {
    auto q = db.query(
        "SELECT s.digest FROM sessions s JOIN users u ON u.id = s.user_id "
        "WHERE u.person_id = ? AND s.ended_ms IS NULL AND s.expires_ms > ?",
        person_id, now_ms);
    while (q.step()) digests.push_back(q.text(0));
  }
  db.exec(
      "UPDATE sessions SET ended_ms = ? WHERE ended_ms IS NULL AND user_id IN "
      "(SELECT id FROM users WHERE person_id = ?)",
      now_ms, person_id);
  return digests;
}

std::vector<std::string> end_sessions_of_user(db::Connection& db, const std::string& user_id, int64_t now_ms) {
  std::vector<std::string> digests;
  {
    auto q = db.query("SELECT digest FROM sessions WHERE user_id = ? AND ended_ms IS NULL AND expires_ms > ?", user_id,
                      now_ms);
    while (q.step()) digests.push_back(q.text(0));
  }
  db.exec("UPDATE sessions SET ended_ms = ? WHERE ended_ms IS NULL AND user_id = ?", now_ms, user_id);
  return digests;
}

}  // namespace orv
