// Sessions: random bearer tokens, stored only as digests, each tied to one
// user record (one person in one organisation) and an expiry.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.hpp"

namespace orv {

struct Identity {
  std::string digest;  // the session's token digest
  std::string user_id;
  std::string person_id;
  std::string org_id;
  std::string nick;
  std::string role;  // "manager" or "member"
  bool is_master = false;
  int64_t expires_ms = 0;  // when the session ends by itself
  bool manager() const { return role == "manager"; }
};

inline constexpr std::chrono::hours kRememberedSession{24 * 30};
inline constexpr std::chrono::hours kShortSession{24};

// The signed-in user of a token: live session, active user record.
std::optional<Identity> find_session(db::Connection& db, const std::string& token, int64_t now_ms);

// Starts a session for a user record; answers the token (shown once).
std::string issue_session(db::Connection& db, const std::string& user_id, int64_t now_ms,
                          std::chrono::milliseconds lifetime);

void end_session(db::Connection& db, const std::string& digest, int64_t now_ms);

// Ends every live session of the given user records; answers their digests
// so their event streams can be closed too.
std::vector<std::string> end_sessions_of_person(db::Connection& db, const std::string& person_id, int64_t now_ms);

// Ends every live session of one user record (one membership); answers
// their digests.
std::vector<std::string> end_sessions_of_user(db::Connection& db, const std::string& user_id, int64_t now_ms);

}  // namespace orv
