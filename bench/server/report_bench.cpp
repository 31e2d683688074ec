// Report documents against an in-process service: the usage report of an
// organisation with 5,000 ledger rows against GET /api/ledger of the same
// rows (target ≤ 10×), and the document's bytes per page. Prints figures and
// ratios only; never fails on a slow result.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/service.hpp"
#include "db/ledger.hpp"
#include "db/sqlite.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orv::Json;

// Converts through a double, so fractions of a millisecond survive instead of being truncated to a
// whole count.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a copy so the caller's samples keep their order. The vector must not be empty. With the
// full 7 rounds the index is 7 / 2 = 3, the middle sample.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("orv-report-bench-" + std::to_string(::getpid()));
  orv::Config cfg;
  // Port 0 lets the system pick a free port, which svc.port() reports once bind() has run. That is
  // why bind() happens here and not in the thread.
  cfg.port = 0;
  cfg.data_dir = dir.string();
  cfg.password_cost = orv::PasswordCost::Fast;
  orv::Service svc(cfg);
  svc.bind();
  std::thread thread([&] { svc.run(); });
  httplib::Client c("127.0.0.1", svc.port());
  // Polls until the service answers, pausing 10 ms between tries, about 2 s of waiting at most.
  for (int i = 0; i < 200 && !c.Get("/api/health"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Json reg = {{"orgName", "Bench ภาพยนตร์"}, {"nick", "bench"}, {"email", "b@x.test"}, {"password", "bench-password-1"}};
  Json answer = Json::parse(c.Post("/api/register", reg.dump(), "application/json")->body);
  std::string token = answer["token"];
  {
    auto conn = svc.context().db.acquire();
    // The data folder is named after this process, so the user just registered is the row this
    // picks. The ledger entries must carry its organisation to show up for the same token.
    auto q = conn->query("SELECT id, org_id FROM users LIMIT 1");
    q.step();
    std::string user = q.text(0);
    std::string org = q.text(1);
    // One transaction around all 5,000 inserts, so there is a single commit instead of one per
    // row.
    orv::db::Transaction tx(*conn, orv::db::Transaction::Kind::Write);
    for (int i = 0; i < 5000; ++i) {
      orv::db::LedgerEntry e;
      e.org_id = org;
      e.user_id = user;
      e.user_nick = "bench";
      // Spreads the rows over 40 project names, 125 rows each, while the provider rotates with
      // every row.
      e.project_name = "โปรเจกต์ " + std::to_string(i % 40);
      e.provider = i % 3 == 0 ? "gemini" : i % 3 == 1 ? "openai" : "seedance";
      e.category = "stills";
      e.action = "Still pack · 4 images";
      e.qty = 4;
      e.cost_satang = 656 + i % 100;
      // Rows lie one minute apart, so the 5,000 of them span about three and a half days.
      e.ts_ms = 1700000000000LL + i * 60000LL;
      orv::db::add_ledger_entry(*conn, e);
    }
    tx.commit();
  }
  httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  std::vector<double> ledger, report;
  size_t bytes = 0;
  int pages = 0;
  for (int i = 0; i < 7; ++i) {
    auto t = Clock::now();
    auto l = c.Get("/api/ledger", auth);
    ledger.push_back(ms(Clock::now() - t));
    t = Clock::now();
    // This request carries the token in the query string, while the ledger request sends it as a
    // header.
    auto r = c.Get("/api/reports/usage.pdf?t=" + token);
    report.push_back(ms(Clock::now() - t));
    if (!l || l->status != 200 || !r || r->status != 200) {
      std::printf("report bench: a request failed\n");
      break;
    }
    bytes = r->body.size();
    pages = std::stoi(r->get_header_value("X-Report-Pages"));
  }
  double lm = median(ledger);
  double rm = median(report);
  // The page count is tested first because it is still 0 when no round succeeded.
  std::printf(
      "usage report of 5,000 ledger rows: %.1f ms (%d pages, %zu bytes, %.0f bytes per page); GET /api/ledger: %.1f "
      "ms; ratio %.2fx (target <= 10x)\n",
      rm, pages, bytes, pages ? double(bytes) / pages : 0.0, lm, rm / lm);
  // run() occupies the thread, so the service has to be stopped before the join can return.
  svc.stop();
  thread.join();
  fs::remove_all(dir);
  return 0;
}
