// The password check shared by sign-in and account linking.
#pragma once
#include <string>

#include "db/accounts.hpp"
#include "http/call.hpp"

namespace orv::api {

// The person whose login and password these are. Answers 401 for a wrong
// password or unknown login (after the same work either way) and 429 while
// the account or the caller's address is backing off after failures.
db::Person check_password(http::Call& c, const std::string& login, const std::string& password);

}  // namespace orv::api
