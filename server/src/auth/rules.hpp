// Rules for usernames, e-mail addresses and passwords; each check throws a
// 400 with the message the sign-in forms show.
#pragma once
#include <string>

namespace orv::rules {

// A username folded to one form (NFKC, so full-width and other compatibility
// forms read as the plain letters), then checked: 3 to 32 characters, no
// white space, control or format (zero-width, bidirectional) characters, no
// "@" (so it never reads as an e-mail), and letters of one script (or a
// script and its usual companions), so a look-alike such as "mali" with a
// Cyrillic "а" is refused. Answers the folded form to store and compare.
std::string check_nick(const std::string& nick);
// The folded form of a login as typed (username or e-mail), for lookups.
std::string fold_login(const std::string& login);
// A display name (organisation, folder, project): at least one and at most
// `max_chars` characters, counted as characters, not bytes; no control or
// format characters. `empty` and `too_long` are the messages.
void check_name(const std::string& name, size_t max_chars, const std::string& empty, const std::string& too_long);
// Something, "@", something, ".", something; no white space.
void check_email(const std::string& email);
// At least 8 characters, at most 256.
void check_password(const std::string& password);
// 2 to 80 characters, as a display name.
void check_org_name(const std::string& name);

}  // namespace orv::rules
