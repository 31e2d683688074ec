// Credit purchases: creating one at checkout and settling it once.
#pragma once
#include <cstdint>
#include <string>

#include "http/call.hpp"

namespace orv::api {

// The packs on sale, in baht.
inline constexpr int64_t kPacks[] = {200, 500, 1000, 5000, 10000, 20000, 50000};

struct Purchase {
  std::string id;
  std::string org_id;
  std::string org_name;
  std::string status;  // "pending", "paid" or "cancelled"
  int64_t thb_satang = 0;
  std::string settle;  // "checkout" or "instant"
};

// A purchase by id (404 when unknown); with `org_id`, only one of that
// organisation (another organisation's purchase answers 404 too).
Purchase find_purchase(db::Connection& db, const std::string& id, const std::string& org_id = "");

// Marks a pending purchase paid, adds it to the organisation's credit, gives
// it the next receipt number and sends the `credits` notice after commit.
// Opens its own write transaction; of any number of concurrent calls exactly
// one settles. Answers whether the purchase is paid now.
bool settle_purchase(http::Call& c, const std::string& id);

}  // namespace orv::api
