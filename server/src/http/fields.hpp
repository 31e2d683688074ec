// Typed reads of request-body fields. A missing or mistyped field is the
// caller's mistake: it answers 400 with a message naming the field.
#pragma once
#include <optional>
#include <string>

#include "http/json.hpp"

namespace orv::fields {

// Text field, trimmed of surrounding white space.
std::string text(const Json& body, const char* name);
std::optional<std::string> opt_text(const Json& body, const char* name);
// Text field taken as is (passwords).
std::string raw_text(const Json& body, const char* name);
bool opt_bool(const Json& body, const char* name, bool fallback);
double number(const Json& body, const char* name);
std::optional<double> opt_number(const Json& body, const char* name);
// True when the field is present with the value null.
bool is_null(const Json& body, const char* name);
bool has(const Json& body, const char* name);

std::string trim(const std::string& s);

}  // namespace orv::fields
