// Buying credits: POST /api/org/credits/checkout, /api/org/credits/confirm,
// GET /api/org/credits/history and the receipt document
// GET /api/org/credits/receipts/{id}.
#include <algorithm>
#include <cmath>

#include "api/areas.hpp"
#include "api/purchases.hpp"
#include "db/ledger.hpp"
#include "http/fields.hpp"
#include "http/html.hpp"
#include "money/prices.hpp"
#include "util/clock.hpp"
#include "util/random.hpp"

namespace orv::api {

namespace {

using money::baht;

// The stand-in's own gateway; a card processor would answer "stripe".
constexpr const char* kDevMethod = "dev";

// The group captures the id that receipt reads as c.arg(1).
const std::string kPurchaseId = "([A-Za-z0-9_-]{1,64})";

std::string receipt_path(const std::string& id) { return "/api/org/credits/receipts/" + id; }

// For example, 123456750 satang gives the whole part 1234567; commas go in at 4 and then 1, and
// the result is ฿1,234,567.50.
std::string fmt_baht(int64_t satang) {
  // Whole baht with thousands separators, then satang when there are any.
  std::string whole = std::to_string(satang / 100);
  for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(static_cast<size_t>(i), ",");
  int64_t part = satang % 100;
  if (part == 0) return "฿" + whole;
  // The zero pads a single digit, so 5 satang prints as .05 and not .5.
  return "฿" + whole + "." + (part < 10 ? "0" : "") + std::to_string(part);
}

// Records a pending purchase and adds no credit; the credit comes only from settle_purchase.
Json checkout(http::Call& c) {
  const Identity& me = c.me();
  if (!c.body.contains("thb") || !c.body["thb"].is_number()) bad_request("The field \"thb\" must be a pack amount");
  double thb = c.body["thb"].get<double>();
  // The amount must equal a pack exactly. A fraction matches none, so the later cast to whole baht
  // loses nothing.
  bool pack = std::any_of(std::begin(kPacks), std::end(kPacks), [&](int64_t p) { return thb == double(p); });
  if (!pack) bad_request("Choose one of the credit packs");
  // The return address the client names is not needed: the checkout page
  // only ever sends the browser to this service's own return page.
  std::string id = new_token();
  // The way of settling is stored with the purchase, so one already pending keeps it if the
  // configured payment mode changes.
  std::string settle = c.ctx.config.payment_mode == "instant" ? "instant" : "checkout";
  c.db.exec(
      "INSERT INTO purchases (id, org_id, kind, status, thb_satang, user_id, by_nick, method, settle, created) "
      "VALUES (?, ?, 'purchase', 'pending', ?, ?, ?, ?, ?, ?)",
      id, me.org_id, static_cast<int64_t>(thb) * 100, me.user_id, me.nick, kDevMethod, settle, iso_utc(c.now()));
  Json answer = {{"purchaseId", id}};
  // Only a checkout purchase gets a page to open. For an instant one, the client's first confirm
  // call settles it.
  if (settle == "checkout") answer["url"] = c.ctx.origin + "/pay/checkout/" + id;
  return answer;
}

// Polled every few seconds by waiting clients: the status is read without
// the write lock, which is taken only to settle an instant purchase.
Json confirm(http::Call& c) {
  const Identity& me = c.me();
  std::string id = fields::text(c.body, "purchaseId");
  Purchase p;
  {
    // The block ends the read transaction before settle_purchase opens its write transaction.
    db::Transaction tx(c.db, db::Transaction::Kind::Read);
    p = find_purchase(c.db, id, me.org_id);
  }
  bool paid = p.status == "paid";
  // A checkout purchase is only reported here, never settled. If two polls race on an instant one,
  // the later finds it paid and also gets true, without a second credit.
  if (!paid && p.status == "pending" && p.settle == "instant") paid = settle_purchase(c, id);
  // A new read transaction, so the balance includes a credit that was settled just above.
  db::Transaction tx(c.db, db::Transaction::Kind::Read);
  return {{"status", paid ? "paid" : p.status}, {"balanceTHB", baht(db::org_balance_satang(c.db, me.org_id))}};
}

Json history(http::Call& c) {
  Json rows = Json::array();
  // Lists purchases of every kind, whereas find_purchase accepts only the kind 'purchase'. A row
  // sorts by its payment time, or by its creation time while unpaid, and rowid puts the later row
  // first on a tie.
  auto q = c.db.query(
      "SELECT id, kind, status, receipt_no, thb_satang, by_nick, COALESCE(paid, created), method FROM purchases "
      "WHERE org_id = ? ORDER BY COALESCE(paid, created) DESC, rowid DESC",
      c.me().org_id);
  while (q.step()) {
    // Only paid rows get a receipt link, because receipt answers 404 for the others.
    bool paid = q.text(2) == "paid";
    rows.push_back({{"id", q.text(0)},
                    {"kind", q.text(1)},
                    {"status", q.text(2)},
                    {"receiptNo", q.is_null(3) ? Json(nullptr) : Json(q.i64(3))},
                    {"thb", baht(q.i64(4))},
                    {"by", q.text(5).empty() ? Json(nullptr) : Json(q.text(5))},
                    {"when", q.text(6)},
                    {"method", q.text(7)},
                    {"receiptUrl", paid ? Json(receipt_path(q.text(0))) : Json(nullptr)}});
  }
  return rows;
}

// A small HTML receipt for members of the organisation, opened in the system
// browser with the token in `t`.
Json receipt(http::Call& c) {
  const Identity& me = c.me();
  auto q = c.db.query(
      "SELECT p.receipt_no, p.thb_satang, p.by_nick, p.paid, p.method, o.name FROM purchases p "
      "JOIN orgs o ON o.id = p.org_id WHERE p.id = ? AND p.org_id = ? AND p.status = 'paid'",
      c.arg(1), me.org_id);
  if (!q.step()) not_found("No receipt for that purchase");
  using http::html_escape;
  std::string method = q.text(4) == "stripe" ? "Card via Stripe" : "Dev gateway";
  // Names come from people and go into HTML, so each text value is escaped before it joins the
  // page.
  std::string body = "<h1>Receipt no. " + std::to_string(q.i64(0)) + "</h1><p class=\"amount\">" +
                     html_escape(fmt_baht(q.i64(1))) + "</p><p>Credits for <b>" + html_escape(q.text(5)) +
                     "</b></p><p class=\"muted\">Bought by " + html_escape(q.text(2)) + " · " + html_escape(q.text(3)) +
                     " · " + html_escape(method) + "</p>";
  http::write_page(c.res, 200, "Orvane receipt", body);
  // The page is already written to the response, so the empty value returned below is not the
  // answer.
  c.answered = true;
  return {};
}

}  // namespace

Purchase find_purchase(db::Connection& db, const std::string& id, const std::string& org_id) {
  auto q = db.query(
      "SELECT p.id, p.org_id, o.name, p.status, p.thb_satang, p.settle FROM purchases p JOIN orgs o ON o.id = p.org_id "
      "WHERE p.id = ? AND p.kind = 'purchase'",
      id);
  // A purchase of another organisation looks the same as a missing one. An empty org_id skips that
  // check, for callers such as settle_purchase that act on the id alone.
  if (!q.step() || (!org_id.empty() && q.text(1) != org_id)) not_found("No such purchase");
  return {q.text(0), q.text(1), q.text(2), q.text(3), q.i64(4), q.text(5)};
}

// Marks the purchase paid, numbers its receipt and adds the credit in one write transaction, so
// none of these can happen without the others. Answers whether the purchase is paid, also when an
// earlier call settled it.
bool settle_purchase(http::Call& c, const std::string& id) {
  db::Transaction tx(c.db, db::Transaction::Kind::Write);
  // Read again under the write lock, since the status the caller saw may be out of date. This
  // check keeps a purchase from being credited twice.
  Purchase p = find_purchase(c.db, id);
  if (p.status != "pending") return p.status == "paid";
  // Receipt numbers run across all organisations: after 41 comes 42, and the first is 1. The write
  // lock keeps two settlements from taking the same number.
  auto next = c.db.query("SELECT COALESCE(MAX(receipt_no), 0) + 1 FROM purchases");
  int64_t receipt_no = next.step() ? next.i64(0) : 1;
  c.db.exec("UPDATE purchases SET status = 'paid', receipt_no = ?, paid = ? WHERE id = ? AND status = 'pending'",
            receipt_no, iso_utc(c.now()), id);
  c.db.exec("UPDATE orgs SET credit_satang = credit_satang + ? WHERE id = ?", p.thb_satang, p.org_id);
  int64_t balance = db::org_balance_satang(c.db, p.org_id);
  tx.commit();
  // Sent after the commit, so clients never hear of a balance that was rolled back.
  c.notify(p.org_id, {{"type", "credits"}, {"balanceTHB", baht(balance)}});
  return true;
}

void add_credits(http::Router& r) {
  using http::Access;
  r.post("/api/org/credits/checkout", {.access = Access::Manager, .writes = true}, checkout);
  // confirm opens its own transactions, so that a poll usually needs no write lock.
  r.post("/api/org/credits/confirm", {.access = Access::Member, .own_tx = true}, confirm);
  r.get("/api/org/credits/history", {.access = Access::Member}, history);
  r.get("/api/org/credits/receipts/" + kPurchaseId, {.access = Access::Member, .token_in_query = true, .page = true},
        receipt);
}

}  // namespace orv::api
