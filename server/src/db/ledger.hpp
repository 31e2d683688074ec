// The usage ledger: one row per metered call or reversal, and the money
// figures derived from it, so balances and spend always agree with the rows.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.hpp"

namespace orv::db {

struct LedgerEntry {
  std::string org_id;
  std::optional<std::string> user_id;
  std::string user_nick;
  std::optional<std::string> project_id;
  std::string project_name;
  std::string provider;  // "gemini", "openai" or "seedance"
  std::string category;  // a spend key
  std::string action;
  int64_t qty = 1;
  int64_t cost_satang = 0;  // negative for a refund
  int64_t ts_ms = 0;
  std::optional<std::string> ref;  // the job or render charged
};

std::string add_ledger_entry(Connection& db, const LedgerEntry& entry);

// Everything the organisation has spent (refunds subtract).
int64_t org_spent_satang(Connection& db, const std::string& org_id);
// Credits bought or granted, less what was spent.
int64_t org_balance_satang(Connection& db, const std::string& org_id);
// What a user record spent from `since_iso` on.
int64_t user_spent_since(Connection& db, const std::string& user_id, const std::string& since_iso);
int64_t project_spent_satang(Connection& db, const std::string& project_id);

// A user's cap counter: spend since the cap was set or reset, and for a
// monthly cap also since the 1st of the current month.
struct CapFigures {
  int64_t cap_satang = 0;
  std::string cap_mode = "manual";
  int64_t used_satang = 0;
  int64_t month_satang = 0;
};
CapFigures cap_figures(Connection& db, const std::string& user_id, int64_t now_ms);

}  // namespace orv::db
