/*
 * Reads typed values out of a request body, with find as the shared lookup that treats null like
 * an absent field. The opt_ readers turn absence into nullopt or a fallback, and text and number
 * build on them by making absence an error. Mistyped values end the call through bad_request,
 * which throws, so no reader returns after a failure.
 */
#include "http/fields.hpp"

#include <cmath>

#include "http/errors.hpp"

namespace orv::fields {

namespace {
// The pointer refers into body, so it is good only while body lives unchanged.
const Json* find(const Json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return nullptr;
  return &*it;
}
std::string quoted(const char* name) { return std::string("\"") + name + "\""; }
}  // namespace

std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(ws);
  // Both positions are inclusive, hence the plus one: for "  ab " b is 2 and e is 3, giving a
  // length of 2.
  return s.substr(b, e - b + 1);
}

std::optional<std::string> opt_text(const Json& body, const char* name) {
  const Json* v = find(body, name);
  if (!v) return std::nullopt;
  if (!v->is_string()) bad_request("The field " + quoted(name) + " must be text");
  // Text of nothing but white space comes back as an empty string, not nullopt, so text accepts it
  // as present.
  return trim(v->get<std::string>());
}

std::vector<std::string> text_list(const Json& body, const char* name, size_t max) {
  const Json* v = find(body, name);
  std::vector<std::string> out;
  if (!v) return out;
  if (!v->is_array()) bad_request("The field " + quoted(name) + " must be a list");
  // Exactly max entries are allowed, and the size is tested before any entry is copied.
  if (v->size() > max) bad_request("The field " + quoted(name) + " holds at most " + std::to_string(max) + " entries");
  for (const auto& e : *v) {
    if (!e.is_string()) bad_request("The field " + quoted(name) + " must be a list of text");
    out.push_back(trim(e.get<std::string>()));
  }
  return out;
}

std::string text(const Json& body, const char* name) {
  auto v = opt_text(body, name);
  if (!v) bad_request("The field " + quoted(name) + " is required");
  return *v;
}

std::string raw_text(const Json& body, const char* name) {
  const Json* v = find(body, name);
  if (!v) bad_request("The field " + quoted(name) + " is required");
  if (!v->is_string()) bad_request("The field " + quoted(name) + " must be text");
  return v->get<std::string>();
}

bool opt_bool(const Json& body, const char* name, bool fallback) {
  const Json* v = find(body, name);
  if (!v) return fallback;
  if (!v->is_boolean()) bad_request("The field " + quoted(name) + " must be true or false");
  return v->get<bool>();
}

std::optional<double> opt_number(const Json& body, const char* name) {
  const Json* v = find(body, name);
  if (!v) return std::nullopt;
  if (!v->is_number()) bad_request("The field " + quoted(name) + " must be a number");
  double d = v->get<double>();
  if (!std::isfinite(d)) bad_request("The field " + quoted(name) + " must be a number");
  return d;
}

double number(const Json& body, const char* name) {
  auto v = opt_number(body, name);
  if (!v) bad_request("The field " + quoted(name) + " is required");
  return *v;
}

// Tells an explicit null from an absent field, which the other readers do not distinguish.
bool is_null(const Json& body, const char* name) {
  auto it = body.find(name);
  return it != body.end() && it->is_null();
}

// A field set to null counts as present here.
bool has(const Json& body, const char* name) { return body.contains(name); }

}  // namespace orv::fields
