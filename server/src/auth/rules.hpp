// Rules for usernames, e-mail addresses and passwords; each check throws a
// 400 with the message the sign-in forms show.
#pragma once
#include <string>

namespace orv::rules {

// 3 to 32 characters, no white space, no "@" (so it never reads as an e-mail).
void check_nick(const std::string& nick);
// Something, "@", something, ".", something; no white space.
void check_email(const std::string& email);
// At least 8 characters, at most 256.
void check_password(const std::string& password);
// 2 to 80 characters.
void check_org_name(const std::string& name);

}  // namespace orv::rules
