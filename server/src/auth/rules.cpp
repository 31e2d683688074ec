#include "auth/rules.hpp"

#include <regex>

#include "http/errors.hpp"

namespace orv::rules {

namespace {
bool has_space(const std::string& s) {
  for (unsigned char c : s)
    if (c <= ' ' || c == 0x7f) return true;
  return false;
}
// Characters, not bytes, for the length rules.
size_t length(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}
}  // namespace

void check_nick(const std::string& nick) {
  if (length(nick) < 3) bad_request("Username must be at least 3 characters.");
  if (length(nick) > 32) bad_request("Username must be at most 32 characters.");
  if (has_space(nick) || nick.find('@') != std::string::npos)
    bad_request("Username may not contain spaces or \"@\".");
}

void check_email(const std::string& email) {
  static const std::regex kEmail(R"([^@\s]+@[^@\s]+\.[^@\s]+)");
  if (email.size() > 254 || !std::regex_match(email, kEmail)) bad_request("Enter a valid email address.");
}

void check_password(const std::string& password) {
  if (length(password) < 8) bad_request("Password must be at least 8 characters.");
  if (password.size() > 256) bad_request("Password must be at most 256 characters.");
}

void check_org_name(const std::string& name) {
  if (length(name) < 2) bad_request("Name your organisation.");
  if (length(name) > 80) bad_request("Organisation name must be at most 80 characters.");
}

}  // namespace orv::rules
