// Failures answered to the caller: a status outside 200-299 and
// {"error": "<English message>"} plus optional extra fields.
#pragma once
#include <stdexcept>
#include <string>

#include "http/json.hpp"

namespace orv {

class ApiError : public std::runtime_error {
 public:
  ApiError(int status, const std::string& message, Json extra = Json::object())
      : std::runtime_error(message), status_(status), extra_(std::move(extra)) {}
  int status() const { return status_; }
  const Json& extra() const { return extra_; }

 private:
  int status_;
  Json extra_;
};

// Status codes of the service: 400 bad input, 401 no or bad token, 403 not
// allowed for the role, 404 unknown or another organisation's record, 409
// conflict, 413 body too large, 429 too many requests.
[[noreturn]] inline void fail(int status, const std::string& message) { throw ApiError(status, message); }
[[noreturn]] inline void bad_request(const std::string& message) { fail(400, message); }
[[noreturn]] inline void not_found(const std::string& message = "Not found") { fail(404, message); }

}  // namespace orv
