// GET /api/ledger: the organisation's metered calls and reversals, newest
// first. The rows are for managers; a member's organisation page also reloads
// the ledger, so a member gets an empty list rather than a refusal.
#include "api/areas.hpp"
#include "money/prices.hpp"

namespace orv::api {

namespace {

Json ledger(http::Call& c) {
  const Identity& me = c.me();
  Json rows = Json::array();
  if (!me.manager()) return rows;
  auto q = c.db.query(
      "SELECT l.id, l.ts, l.user_nick, COALESCE(p.name, l.project_name), l.project_id, l.provider, l.category, "
      "l.action, l.qty, l.cost_satang FROM ledger l LEFT JOIN projects p ON p.id = l.project_id "
      "WHERE l.org_id = ? ORDER BY l.ts DESC, l.rowid DESC",
      me.org_id);
  while (q.step()) {
    Json row = {{"id", q.text(0)},       {"ts", q.text(1)},
                {"user", q.text(2)},     {"project", q.text(3)},
                {"projectId", nullptr},  {"provider", q.text(5)},
                {"category", q.text(6)}, {"action", q.text(7)},
                {"qty", q.i64(8)},       {"costTHB", money::baht(q.i64(9))}};
    if (!q.is_null(4)) row["projectId"] = q.text(4);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

void add_ledger(http::Router& r) { r.get("/api/ledger", {.access = http::Access::Member}, ledger); }

}  // namespace orv::api
