// Report documents: GET /api/reports/{kind}.pdf with the session token as
// `t` (a browser or the app's host opens it without headers). The kinds are
// usage (managers and the platform owner), organization (any member) and
// platform (the platform owner); any other name is the usage report.
// Refusals are short HTML pages, since a browser shows them.
#include <map>

#include "api/areas.hpp"
#include "db/ledger.hpp"
#include "http/html.hpp"
#include "money/prices.hpp"
#include "reports/pdf_doc.hpp"
#include "util/clock.hpp"

namespace orv::api {

namespace {

using reports::Column;
using Rows = std::vector<std::vector<std::string>>;

// "฿1,234.50": baht with thousands separators and two decimals.
std::string thb_text(int64_t satang) {
  // The sign is taken off first because integer division would lose it for small amounts: -5
  // satang has 0 whole baht, yet must read "-฿0.05".
  bool neg = satang < 0;
  int64_t v = neg ? -satang : satang;
  std::string whole = std::to_string(v / 100);
  // Puts in commas from the right, so the positions still to come do not shift: "1234567" becomes
  // "1234,567" at 4 and then "1,234,567" at 1. Stopping above 0 keeps a three-digit number from
  // starting with a comma.
  for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(static_cast<size_t>(i), ",");
  int64_t part = v % 100;
  // The fraction is padded to two digits, so 5 satang reads ".05" and not ".5".
  return std::string(neg ? "-" : "") + "฿" + whole + "." + (part < 10 ? "0" : "") + std::to_string(part);
}

// Names two providers explicitly; any other value gets the last name.
const char* model_name(const std::string& provider) {
  if (provider == "openai") return "ChatGPT · OpenAI";
  if (provider == "seedance") return "Seedance 2.5 · ByteDance · Ark";
  return "Nano Banana 2 · Google Gemini";
}

// Reduces the name in the address to one of three fixed words. The access checks, the choice of
// report and the file name in report() all use this result and not the text that was sent.
std::string kind_of(const std::string& name) {
  if (name == "organization" || name == "org") return "organization";
  if (name == "platform") return "platform";
  return "usage";
}

struct Org {
  std::string name;
  std::string plan;
};

Org org_of(http::Call& c, const std::string& id) {
  auto q = c.db.query("SELECT name, plan FROM orgs WHERE id = ?", id);
  if (!q.step()) not_found();
  return {q.text(0), q.text(1)};
}

std::string subtitle(http::Call& c, const Org& org) {
  // Keeps the first 16 characters of the ISO time, down to the minute, and turns the T at position
  // 10 into a space: "YYYY-MM-DDTHH:MM" becomes "YYYY-MM-DD HH:MM".
  return org.name + " — " + org.plan + " plan · generated " + iso_utc(c.now()).substr(0, 16).replace(10, 1, " ") +
         " UTC";
}

void usage_report(http::Call& c, reports::PdfDoc& doc) {
  const std::string& org_id = c.me().org_id;
  Org org = org_of(c, org_id);
  doc.title("Orvane · Usage report", subtitle(c, org));
  doc.heading("Organisation");
  doc.line("Balance: " + thb_text(db::org_balance_satang(c.db, org_id)));
  doc.line("Spent to date: " + thb_text(db::org_spent_satang(c.db, org_id)));

  // Runs one of the summary queries. Each must take the organisation id as its only parameter and
  // return four columns in this order: a label, a count, a quantity and an amount in satang.
  auto group = [&](const char* sql) {
    Rows rows;
    auto q = c.db.query(sql, org_id);
    while (q.step())
      rows.push_back({q.text(0), std::to_string(q.i64(1)), std::to_string(q.i64(2)), thb_text(q.i64(3))});
    return rows;
  };
  Rows models = group(
      "SELECT provider, COUNT(*), SUM(qty), SUM(cost_satang) FROM ledger WHERE org_id = ? GROUP BY provider "
      "ORDER BY SUM(cost_satang) DESC, provider");
  // The query groups by the provider's stored code, and the readable name replaces it only
  // afterwards.
  for (auto& r : models) r[0] = model_name(r[0]);
  // The widths add up to 507, as they do in every table of these reports. Widening one column
  // means narrowing another to keep that total.
  const std::vector<Column> cols = {{"", 230}, {"ROUNDS", 80, true}, {"QUANTITY", 80, true}, {"SPEND", 117, true}};
  doc.heading("By model");
  // Takes the columns by value, so each table gets its own first heading and the shared list stays
  // untouched.
  auto named = [&](std::vector<Column> cs, const char* first) {
    cs[0].title = first;
    return cs;
  };
  doc.table(named(cols, "MODEL"), models);
  doc.heading("By project");
  // Spending without a project is shown as a dash. Where the project's row no longer exists, the
  // LEFT JOIN finds no name and the one kept in the ledger is used. Equal sums are ordered by
  // their earliest ledger entry.
  doc.table(named(cols, "PROJECT"),
            group("SELECT CASE WHEN l.project_id IS NULL THEN '—' ELSE COALESCE(p.name, l.project_name) END, COUNT(*), "
                  "SUM(l.qty), SUM(l.cost_satang) FROM ledger l LEFT JOIN projects p ON p.id = l.project_id "
                  "WHERE l.org_id = ? GROUP BY l.project_id ORDER BY SUM(l.cost_satang) DESC, MIN(l.rowid)"));
  doc.heading("By user");
  // Groups by the username written in the ledger and does not look at the users table, so the
  // spending of removed members still appears.
  doc.table(named(cols, "USER"),
            group("SELECT CASE WHEN user_nick = '' THEN '—' ELSE user_nick END, COUNT(*), SUM(qty), SUM(cost_satang) "
                  "FROM ledger WHERE org_id = ? GROUP BY user_nick ORDER BY SUM(cost_satang) DESC, MIN(rowid)"));

  Rows ledger;
  // Lists each ledger entry of the organisation, newest first and with no limit, so the length of
  // the document grows with the ledger.
  auto q = c.db.query(
      "SELECT l.ts, l.user_nick, COALESCE(p.name, l.project_name), l.provider, l.action, l.qty, l.cost_satang "
      "FROM ledger l LEFT JOIN projects p ON p.id = l.project_id WHERE l.org_id = ? ORDER BY l.ts DESC, l.rowid DESC",
      org_id);
  while (q.step()) {
    ledger.push_back({q.text(0).substr(0, 16).replace(10, 1, " "), q.text(1), q.text(2), model_name(q.text(3)),
                      q.text(4), std::to_string(q.i64(5)), thb_text(q.i64(6))});
  }
  doc.heading("Ledger");
  doc.table({{"WHEN", 114},
             {"USER", 54},
             {"PROJECT", 74},
             {"MODEL", 88},
             {"ACTION", 95},
             {"QTY", 30, true},
             {"COST", 52, true}},
            ledger);
}

void organization_report(http::Call& c, reports::PdfDoc& doc) {
  const std::string& org_id = c.me().org_id;
  Org org = org_of(c, org_id);
  int64_t now = c.now();
  doc.title("Orvane · Organisation report", subtitle(c, org));
  doc.heading("Organisation");
  doc.line("Balance: " + thb_text(db::org_balance_satang(c.db, org_id)));
  doc.line("Spent to date: " + thb_text(db::org_spent_satang(c.db, org_id)));
  Rows members;
  auto m = c.db.query(
      "SELECT id, nick, role, status FROM users WHERE org_id = ? AND status != 'removed' ORDER BY created, rowid",
      org_id);
  while (m.step()) {
    // Looked up per member, for both the cap and the month's spending.
    auto cap = db::cap_figures(c.db, m.text(0), now);
    // A cap of 0 is printed as a dash, not as an amount.
    members.push_back({m.text(1), m.text(2) == "manager" ? "Manager" : "Member", m.text(3),
                       cap.cap_satang > 0 ? thb_text(cap.cap_satang) : "—", thb_text(cap.month_satang),
                       thb_text(db::user_spent_since(c.db, m.text(0), ""))});
  }
  doc.heading("Members");
  doc.table(
      {{"USER", 120}, {"ROLE", 70}, {"STATUS", 60}, {"CAP", 85, true}, {"THIS MONTH", 85, true}, {"TO DATE", 87, true}},
      members);
  Rows projects;
  // Projects are listed oldest first here, the reverse of the project list in the app.
  auto p = c.db.query("SELECT id, name, created FROM projects WHERE org_id = ? ORDER BY created, rowid", org_id);
  while (p.step())
    projects.push_back({p.text(1), p.text(2).substr(0, 10), thb_text(db::project_spent_satang(c.db, p.text(0)))});
  doc.heading("Shared projects");
  doc.table({{"PROJECT", 280}, {"CREATED", 100}, {"SPEND", 127, true}}, projects);
}

// Covers every organisation, not just the caller's own, which is used only for the subtitle. The
// check that the caller is the platform owner is made in report() before this runs.
void platform_report(http::Call& c, reports::PdfDoc& doc) {
  Org own = org_of(c, c.me().org_id);
  doc.title("Orvane · Platform report", subtitle(c, own));
  Rows orgs;
  Rows users;
  int64_t balance = 0;
  int64_t spent = 0;
  int64_t now = c.now();
  auto o = c.db.query("SELECT id, name, plan FROM orgs ORDER BY created, rowid");
  // One pass fills both tables and the totals. The tables are drawn only after it, because the
  // totals come first in the document.
  while (o.step()) {
    std::string id = o.text(0);
    int64_t b = db::org_balance_satang(c.db, id);
    int64_t s = db::org_spent_satang(c.db, id);
    balance += b;
    spent += s;
    // Counts the same rows that go into the users table, so the USERS column adds up to the total
    // number of users printed above it.
    int64_t count = 0;
    auto u = c.db.query(
        "SELECT id, nick, role, status FROM users WHERE org_id = ? AND status != 'removed' "
        "ORDER BY created, rowid",
        id);
    while (u.step()) {
      ++count;
      users.push_back({u.text(1), o.text(1), u.text(2) == "manager" ? "Manager" : "Member", u.text(3),
                       thb_text(db::cap_figures(c.db, u.text(0), now).month_satang)});
    }
    orgs.push_back({o.text(1), o.text(2), std::to_string(count), thb_text(b), thb_text(s)});
  }
  doc.heading("Totals");
  doc.line("Organisations: " + std::to_string(orgs.size()) + " · users: " + std::to_string(users.size()));
  doc.line("Credits outstanding: " + thb_text(balance));
  doc.line("Generated to date: " + thb_text(spent));
  doc.heading("Organisations");
  doc.table({{"ORGANISATION", 170}, {"PLAN", 70}, {"USERS", 50, true}, {"BALANCE", 107, true}, {"SPENT", 110, true}},
            orgs);
  doc.heading("Users");
  doc.table({{"USER", 120}, {"ORGANISATION", 150}, {"ROLE", 70}, {"STATUS", 60}, {"THIS MONTH", 107, true}}, users);
}

Json report(http::Call& c) {
  // Writes the refusal as a page and returns the empty Json for report() to pass on, so a refusal
  // is a single return statement.
  auto refuse = [&](int status, const std::string& text) {
    http::write_page(c.res, status, "Report unavailable",
                     "<h1>Report unavailable</h1><p>" + http::html_escape(text) + "</p>");
    c.answered = true;
    return Json();
  };
  const Identity& me = c.me();
  std::string kind = kind_of(c.arg(1));
  // Unknown names have already become "usage" by now, so they fall under this rule too: a plain
  // member asking for any made-up report gets this refusal. The organisation report needs no check
  // beyond the member access of the route.
  if (kind == "usage" && !me.manager() && !me.is_master) return refuse(403, "The usage report is for managers.");
  if (kind == "platform" && !me.is_master) return refuse(403, "The platform report is for the platform owner.");

  // Created only after the checks, so a refused request builds no document.
  reports::PdfDoc doc;
  if (kind == "usage") usage_report(c, doc);
  else if (kind == "organization") organization_report(c, doc);
  else platform_report(c, doc);
  std::string bytes = doc.finish();
  c.res.status = 200;
  // Marked inline so the browser shows the document instead of saving it at once. The file name is
  // made of the kind and the day, as in "orvane-usage-YYYY-MM-DD.pdf".
  c.res.set_header("Content-Disposition",
                   "inline; filename=\"orvane-" + kind + "-" + iso_utc(c.now()).substr(0, 10) + ".pdf\"");
  c.res.set_header("X-Report-Pages", std::to_string(doc.pages()));
  c.res.set_content(bytes, "application/pdf");
  c.answered = true;
  return {};
}

}  // namespace

void add_reports(http::Router& r) {
  // Runs once, when the routes are set up, and not for each report.
  reports::warm_fonts();
  // The name may hold only lowercase letters, up to 20 of them, and the escaped dot matches a real
  // dot, so other addresses do not reach report() at all.
  r.get("/api/reports/([a-z]{1,20})\\.pdf", {.access = http::Access::Member, .token_in_query = true, .page = true},
        report);
}

}  // namespace orv::api
