// Turning links into accounts: member invites, sign-in-and-join,
// organisation invites and password-reset links. The JSON endpoints and the
// browser pages share these, so both apply the same checks.
#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "db/sqlite.hpp"
#include "http/call.hpp"

namespace orv::api {

// Invites and reset links work for 7 days.
inline constexpr std::chrono::milliseconds kLinkLifetime{7LL * 24 * 3600 * 1000};

// A random link token (256 bits, URL-safe) that never holds "neworg": the
// interface sends pasted links holding that text to the organisation form.
std::string new_link_token();

// Stores a reset link for the person (only its digest); answers the token.
std::string make_reset_link(db::Connection& db, const std::string& person_id, int64_t now_ms);

// What a live member invite offers. Unknown tokens answer 404, used or
// expired ones 410.
struct InviteInfo {
  std::string user_id;
  std::string org_id;
  std::string org_name;
  std::string nick;
  std::string role;
  int64_t cap_satang = 0;
};
InviteInfo live_invite(db::Connection& db, const std::string& token, int64_t now_ms);

// The organisation-invite link's state: 404 unknown, 410 used or revoked or
// expired.
void check_org_invite(db::Connection& db, const std::string& token, int64_t now_ms);
// Checks a reset link: 404 unknown, 410 used or expired. Answers the person.
std::string live_reset_link(db::Connection& db, const std::string& token, int64_t now_ms);

// Each answers a session token for the new or joined membership. They hash
// or check a password, so they run on routes with their own transaction.
std::string accept_invite(http::Call& c, const std::string& token, const std::optional<std::string>& email,
                          const std::string& password);
std::string link_invite(http::Call& c, const std::string& token, const std::string& login, const std::string& password);
std::string accept_org_invite(http::Call& c, const std::string& token, const std::string& org_name,
                              const std::string& nick, const std::string& email, const std::string& password);
// Sets the person's new password and ends every session they hold.
void use_reset_link(http::Call& c, const std::string& token, const std::string& password);

}  // namespace orv::api
