// Typed reads of request-body fields. A missing or mistyped field is the
// caller's mistake: it answers 400 with a message naming the field.
#pragma once
#include <optional>
#include <string>
#include <vector>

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
// A list of text values (each trimmed); absent or null is empty; at most `max` entries.
std::vector<std::string> text_list(const Json& body, const char* name, size_t max);

std::string trim(const std::string& s);

}  // namespace orv::fields
