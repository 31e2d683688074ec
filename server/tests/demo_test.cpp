// The demo platform's money: its ledger rows, the project list's spend and
// the signed-in user's figures all tell the same story, and the demo members
// can still generate under their caps.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "harness.hpp"

namespace orv::test {
namespace {

using Demo = DemoPlatform;

double sum_cost(const Json& rows) {
  double sum = 0;
  for (const auto& r : rows) sum += r["costTHB"].get<double>();
  return sum;
}

TEST(Demo, LedgerProjectsAndMoneyFiguresAgree) {
  Demo d;
  for (const std::string org : {"Lumen Pictures", "Harbour Games", "Northwind Ads", "Ostrand Films"}) {
    std::string manager;
    for (const auto& l : d.logins)
      if (l.org == org && (l.role == "manager" || l.role == "owner") && manager.empty()) manager = l.login;
    std::string token = d.token(manager, org);
    ASSERT_FALSE(token.empty()) << org;

    Json rows = d.s.get("/api/ledger", token).body;
    ASSERT_FALSE(rows.empty()) << org;
    Json me = d.s.get("/api/me", token).body;
    double spent = me["org"]["spentTHB"].get<double>();
    EXPECT_NEAR(spent, sum_cost(rows), 1e-6) << org;
    EXPECT_GT(me["org"]["balanceTHB"].get<double>(), 0) << org;

    // Every project's spend is the sum of its rows; rows name listed projects only.
    std::map<std::string, double> by_project;
    double orphan = 0;
    for (const auto& r : rows) {
      if (r["projectId"].is_null()) orphan += r["costTHB"].get<double>();
      else by_project[r["projectId"]] += r["costTHB"].get<double>();
    }
    Json projects = d.s.get("/api/projects", token).body;
    double listed = 0;
    std::set<std::string> ids;
    for (const auto& p : projects) {
      ids.insert(p["id"]);
      EXPECT_NEAR(p["spendTHB"].get<double>(), by_project[p["id"]], 1e-6) << p["name"];
      listed += p["spendTHB"].get<double>();
    }
    for (const auto& [id, _] : by_project) EXPECT_TRUE(ids.count(id)) << id;
    EXPECT_NEAR(listed + orphan, spent, 1e-6) << org;
  }
}

TEST(Demo, RowsSpanModelsCategoriesAndARefund) {
  Demo d;
  std::string token = d.token("mali", "Lumen Pictures");
  Json rows = d.s.get("/api/ledger", token).body;
  std::set<std::string> providers, categories;
  int refunds = 0;
  for (const auto& r : rows) {
    providers.insert(r["provider"]);
    categories.insert(r["category"]);
    if (r["costTHB"].get<double>() < 0) ++refunds;
    EXPECT_GT(r["qty"].get<int>(), 0);
    EXPECT_FALSE(r["user"].get<std::string>().empty());
  }
  EXPECT_EQ(providers, (std::set<std::string>{"gemini", "openai", "seedance"}));
  EXPECT_EQ(categories, (std::set<std::string>{"characters", "locations", "props", "envs", "stills", "other", "video",
                                               "assistant"}));
  EXPECT_EQ(refunds, 1);
  // Newest first.
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i - 1]["ts"], rows[i]["ts"]);
  // A row priced like the service prices the call: four Seedream 5 2K images
  // at 33.025 THB per USD with the 1.10 margin.
  bool seen = false;
  for (const auto& r : rows)
    if (r["category"] == "other") seen = std::abs(r["costTHB"].get<double>() - 6.56) < 1e-9;
  EXPECT_TRUE(seen);
}

TEST(Demo, CappedMembersStillHaveRoomToGenerate) {
  Demo d;
  for (const auto& [login, org] : std::vector<std::pair<std::string, std::string>>{
           {"niran", "Lumen Pictures"}, {"ploy", "Lumen Pictures"}, {"dao", "Northwind Ads"}}) {
    Json me = d.s.get("/api/me", d.token(login, org)).body;
    double cap = me["user"]["capTHB"].get<double>();
    ASSERT_GT(cap, 0) << login;
    EXPECT_LT(me["user"]["capUsedTHB"].get<double>() + 10, cap) << login;
  }
}

}  // namespace
}  // namespace orv::test
