#include "db/ledger.hpp"

#include <algorithm>

#include "util/clock.hpp"
#include "util/random.hpp"

namespace orv::db {

std::string add_ledger_entry(Connection& db, const LedgerEntry& e) {
  std::string id = new_id();
  db.exec(
      "INSERT INTO ledger (id, org_id, ts, user_id, user_nick, project_id, project_name, provider, category, action, "
      "qty, cost_satang, ref) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      id, e.org_id, iso_utc(e.ts_ms), e.user_id, e.user_nick, e.project_id, e.project_name, e.provider, e.category,
      e.action, e.qty, e.cost_satang, e.ref);
  return id;
}

int64_t org_spent_satang(Connection& db, const std::string& org_id) {
  auto q = db.query("SELECT COALESCE(SUM(cost_satang), 0) FROM ledger WHERE org_id = ?", org_id);
  return q.step() ? q.i64(0) : 0;
}

int64_t org_balance_satang(Connection& db, const std::string& org_id) {
  auto q = db.query("SELECT credit_satang FROM orgs WHERE id = ?", org_id);
  int64_t credit = q.step() ? q.i64(0) : 0;
  return credit - org_spent_satang(db, org_id);
}

int64_t user_spent_since(Connection& db, const std::string& user_id, const std::string& since_iso) {
  auto q =
      db.query("SELECT COALESCE(SUM(cost_satang), 0) FROM ledger WHERE user_id = ? AND ts >= ?", user_id, since_iso);
  return q.step() ? q.i64(0) : 0;
}

int64_t project_spent_satang(Connection& db, const std::string& project_id) {
  auto q = db.query("SELECT COALESCE(SUM(cost_satang), 0) FROM ledger WHERE project_id = ?", project_id);
  return q.step() ? q.i64(0) : 0;
}

CapFigures cap_figures(Connection& db, const std::string& user_id, int64_t now_ms) {
  CapFigures f;
  std::string since;
  {
    auto q = db.query("SELECT cap_satang, cap_mode, COALESCE(cap_since, '') FROM users WHERE id = ?", user_id);
    if (!q.step()) return f;
    f.cap_satang = q.i64(0);
    f.cap_mode = q.text(1);
    since = q.text(2);
  }
  std::string month = iso_utc(bangkok_month_start(now_ms));
  f.month_satang = user_spent_since(db, user_id, month);
  if (f.cap_mode == "monthly") since = std::max(since, month);
  f.used_satang = user_spent_since(db, user_id, since);
  return f;
}

}  // namespace orv::db
