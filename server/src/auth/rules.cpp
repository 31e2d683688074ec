#include "auth/rules.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>
#include <unicode/utf8.h>

#include <memory>
#include <regex>
#include <stdexcept>

#include "http/errors.hpp"

namespace orv::rules {

namespace {

// Characters of valid UTF-8 text; -1 when the text is not valid UTF-8.
long long length(const std::string& s) {
  long long n = 0;
  int32_t i = 0, len = static_cast<int32_t>(s.size());
  while (i < len) {
    UChar32 c;
    U8_NEXT(s.data(), i, len, c);
    if (c < 0) return -1;
    ++n;
  }
  return n;
}

// Control, format (zero-width, bidirectional controls) and line or paragraph
// separator characters: invisible, or able to reorder what is shown around them.
bool has_hidden(const std::string& s) {
  int32_t i = 0, len = static_cast<int32_t>(s.size());
  while (i < len) {
    UChar32 c;
    U8_NEXT(s.data(), i, len, c);
    if (c < 0) return true;
    switch (u_charType(c)) {
      case U_CONTROL_CHAR:
      case U_FORMAT_CHAR:
      case U_LINE_SEPARATOR:
      case U_PARAGRAPH_SEPARATOR:
      case U_SURROGATE:
        return true;
      default:
        break;
    }
  }
  return false;
}

bool has_space(const std::string& s) {
  int32_t i = 0, len = static_cast<int32_t>(s.size());
  while (i < len) {
    UChar32 c;
    U8_NEXT(s.data(), i, len, c);
    if (c < 0 || u_isUWhiteSpace(c) || c == 0x7f || c < 0x20) return true;
  }
  return false;
}

std::string nfkc(const std::string& s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error("Unicode normalisation is not available");
  icu::UnicodeString out = norm->normalize(icu::UnicodeString::fromUTF8(s), status);
  if (U_FAILURE(status)) bad_request("The text is not valid Unicode.");
  std::string folded;
  out.toUTF8String(folded);
  return folded;
}

struct SpoofCloser {
  void operator()(USpoofChecker* sc) const { uspoof_close(sc); }
};

// One script per name (Latin, Thai, Cyrillic ...; Han with Hiragana and
// Katakana is one), no mixed digit systems, no invisible marks.
bool single_script(const std::string& s) {
  thread_local std::unique_ptr<USpoofChecker, SpoofCloser> checker = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<USpoofChecker, SpoofCloser> sc(uspoof_open(&status));
    uspoof_setChecks(sc.get(), USPOOF_RESTRICTION_LEVEL | USPOOF_INVISIBLE | USPOOF_MIXED_NUMBERS, &status);
    uspoof_setRestrictionLevel(sc.get(), USPOOF_HIGHLY_RESTRICTIVE);
    if (U_FAILURE(status)) throw std::runtime_error("the look-alike check is not available");
    return sc;
  }();
  UErrorCode status = U_ZERO_ERROR;
  int32_t result = uspoof_checkUTF8(checker.get(), s.data(), static_cast<int32_t>(s.size()), nullptr, &status);
  return U_SUCCESS(status) && result == 0;
}

}  // namespace

std::string fold_login(const std::string& login) {
  if (length(login) < 0) return login;
  return nfkc(login);
}

std::string check_nick(const std::string& typed) {
  if (length(typed) < 0) bad_request("The text is not valid Unicode.");
  std::string nick = nfkc(typed);
  long long n = length(nick);
  if (n < 3) bad_request("Username must be at least 3 characters.");
  if (n > 32) bad_request("Username must be at most 32 characters.");
  if (has_space(nick) || has_hidden(nick) || nick.find('@') != std::string::npos)
    bad_request("Username may not contain spaces or \"@\".");
  if (!single_script(nick)) bad_request("Username must use letters of one alphabet.");
  return nick;
}

void check_email(const std::string& email) {
  static const std::regex kEmail(R"([^@\s]+@[^@\s]+\.[^@\s]+)");
  if (email.size() > 254 || has_hidden(email) || !std::regex_match(email, kEmail))
    bad_request("Enter a valid email address.");
}

void check_password(const std::string& password) {
  if (length(password) < 8) bad_request("Password must be at least 8 characters.");
  if (password.size() > 256) bad_request("Password must be at most 256 characters.");
}

void check_name(const std::string& name, size_t max_chars, const std::string& empty, const std::string& too_long) {
  long long n = length(name);
  if (n < 0) bad_request("The text is not valid Unicode.");
  if (n == 0) bad_request(empty);
  if (static_cast<size_t>(n) > max_chars) bad_request(too_long);
  if (has_hidden(name)) bad_request("Names may not contain control or invisible formatting characters.");
}

void check_org_name(const std::string& name) {
  check_name(name, 80, "Name your organisation.", "Organisation name must be at most 80 characters.");
  if (length(name) < 2) bad_request("Name your organisation.");
}

}  // namespace orv::rules
