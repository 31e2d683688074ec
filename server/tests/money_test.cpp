// The signed-in user's record, the ledger and the money figures derived
// from it, the model registry.
#include <gtest/gtest.h>

#include "db/ledger.hpp"
#include "db/settings.hpp"
#include "harness.hpp"
#include "util/clock.hpp"

namespace orv::test {
namespace {

// Checks the figures the API reports against ledger rows written straight into the database.
// Amounts go in as satang, a hundred to the baht, and come back as baht. Rows are dated by the
// service's clock less an age, so a test can order them or place one in an earlier month, and a
// negative amount stands for a refund. The tests then read the results through the signed-in
// user's record and the ledger list. The last test covers the model registry and needs no rows.
void charge(TestServer& s, const Account& who, int64_t satang, int64_t age_ms = 0,
            const std::optional<std::string>& project = std::nullopt, const std::string& category = "stills") {
  auto conn = s.service().context().db.acquire();
  db::LedgerEntry e;
  e.org_id = who.org_id;
  e.user_id = who.user_id;
  e.user_nick = who.login;
  e.project_id = project;
  e.provider = "seedance";
  e.category = category;
  e.action = satang < 0 ? "Refund · failed render" : "Image generation";
  e.qty = 4;
  e.cost_satang = satang;
  // Uses the service's clock and not the system's, so that the row falls on the right side of the
  // month and cap boundaries the service works out.
  e.ts_ms = s.service().clock().now_ms() - age_ms;
  db::add_ledger_entry(*conn, e);
}

TEST(Me, EveryFieldTheInterfaceReads) {
  // The rate and build number are set here so that the reply can be matched to the configuration.
  Config cfg;
  cfg.fx_rate = 35.5;
  cfg.min_build = 20261001;
  TestServer s(cfg);
  s.register_owner();
  // The 1000 is the opening balance in baht and returns as balanceTHB, since nothing has been
  // spent. The 200 given to niran below returns as capTHB.
  std::string lumen = s.add_org("Lumen Pictures", 1000);
  Account niran = s.add_user(lumen, "niran", "member", 200);
  Reply r = s.get("/api/me", niran.token);
  ASSERT_EQ(r.status, 200);
  const Json& u = r.body["user"];
  EXPECT_EQ(u["nick"], "niran");
  EXPECT_EQ(u["isMaster"], false);
  EXPECT_EQ(u["role"], "member");
  EXPECT_EQ(u["email"], "niran@example.test");
  EXPECT_EQ(u["needEmail"], false);
  EXPECT_EQ(u["capTHB"], 200.0);
  EXPECT_EQ(u["capMode"], "manual");
  EXPECT_EQ(u["capUsedTHB"], 0.0);
  EXPECT_EQ(u["spentTHB"], 0.0);
  // The extra parentheses keep the commas inside the braces from being read as separate macro
  // arguments.
  EXPECT_EQ(u["orgs"], (Json::array({{{"org", "Lumen Pictures"},
                                      {"nick", "niran"},
                                      {"role", "member"},
                                      {"orgId", lumen},
                                      {"userId", niran.user_id}}})));
  const Json& o = r.body["org"];
  EXPECT_EQ(o["id"], lumen);
  EXPECT_EQ(o["name"], "Lumen Pictures");
  EXPECT_EQ(o["plan"], "Studio");
  EXPECT_EQ(o["spentTHB"], 0.0);
  EXPECT_EQ(o["balanceTHB"], 1000.0);
  EXPECT_EQ(o["markup"], 1.1);
  for (const char* p : {"gemini", "openai", "seedance"}) {
    EXPECT_EQ(o["keys"][p]["connected"], false);
    EXPECT_EQ(o["keys"][p]["masked"], "");
  }
  EXPECT_EQ(r.body["fx"]["rate"], 35.5);
  // The rate's day is the calendar day in Bangkok, which starts seven hours before the UTC day.
  EXPECT_EQ(r.body["fx"]["day"], bangkok_day(s.service().clock().now_ms()));
  EXPECT_TRUE(r.body["fx"]["source"].is_string());
  EXPECT_EQ(r.body["fx"]["live"], false);
  EXPECT_EQ(r.body["minBuild"], 20261001);
}

TEST(Me, ProviderKeyTextsOnlyForManagersAndTheOwner) {
  TestServer s;
  Account owner = s.register_owner();
  std::string lumen = s.add_org("Lumen");
  Account manager = s.add_user(lumen, "mali", "manager");
  Account member = s.add_user(lumen, "niran", "member");
  // The owner stores keys for the whole platform; the loop below finds them both in the owner's
  // own record and in that of Lumen's manager.
  ASSERT_EQ(s.send("PUT", "/api/platform/keys/gemini", owner.token, Json{{"key", "AIzaSyAbcdefgh1234"}}.dump()).status,
            200);
  ASSERT_EQ(s.send("PUT", "/api/platform/keys/openai", owner.token, Json{{"key", "shortkey"}}.dump()).status, 200);
  for (const Account* a : {&owner, &manager}) {
    Json keys = s.get("/api/me", a->token).body["org"]["keys"];
    // A long key shows its first four and last four characters.
    EXPECT_EQ(keys["gemini"], (Json{{"connected", true}, {"masked", "AIza••••1234"}}));
    // Four characters from each end would spell out this eight-character key in full, so only the
    // dots are shown.
    EXPECT_EQ(keys["openai"], (Json{{"connected", true}, {"masked", "••••"}}));
    EXPECT_EQ(keys["seedance"], (Json{{"connected", false}, {"masked", ""}}));
  }
  Reply m = s.get("/api/me", member.token);
  // A member learns that a key is connected, but gets an empty mask.
  EXPECT_EQ(m.body["org"]["keys"]["gemini"], (Json{{"connected", true}, {"masked", ""}}));
  // Searches the raw reply, so a piece of the key in some other field would be caught too.
  EXPECT_EQ(m.text.find("AIza"), std::string::npos);
  EXPECT_EQ(m.text.find("1234"), std::string::npos);
}

// Balance, organisation spend, monthly spend and the cap counter all follow
// from the ledger rows.
TEST(Me, MoneyFiguresAgreeWithTheLedger) {
  TestServer s;
  s.register_owner();
  std::string lumen = s.add_org("Lumen", 1000);
  Account mali = s.add_user(lumen, "mali", "manager");
  Account niran = s.add_user(lumen, "niran", "member", 200);
  const int64_t day = 24LL * 3600 * 1000;
  int64_t now = s.service().clock().now_ms();
  // Milliseconds since the month began in Bangkok. A row aged into_month + day is dated now -
  // into_month - day, exactly one day before the month's start, whatever day the test runs on.
  int64_t into_month = now - bangkok_month_start(now);

  charge(s, mali, 12050);
  charge(s, niran, 656);
  charge(s, niran, -1000);
  charge(s, niran, 5000, into_month + day);  // last month: counts for the organisation only
  {
    // The cap was set after that old row.
    auto conn = s.service().context().db.acquire();
    // One second before the month began: later than the 50 baht row dated a day before it, and
    // earlier than the three rows of this month. The counter should therefore leave out only the
    // old row.
    conn->exec("UPDATE users SET cap_since = ? WHERE id = ?", iso_utc(now - into_month - 1000), niran.user_id);
  }

  Reply m = s.get("/api/me", niran.token);
  EXPECT_DOUBLE_EQ(m.body["org"]["spentTHB"].get<double>(), 167.06);  // 120.50 + 6.56 - 10 + 50
  // The opening 1000 less the 167.06 spent.
  EXPECT_DOUBLE_EQ(m.body["org"]["balanceTHB"].get<double>(), 832.94);
  // This month only: 6.56 - 10 = -3.44. A refund larger than the spending leaves the figure below
  // zero; it is not raised to 0.
  EXPECT_DOUBLE_EQ(m.body["user"]["spentTHB"].get<double>(), -3.44);
  EXPECT_DOUBLE_EQ(m.body["user"]["capUsedTHB"].get<double>(), -3.44);

  // Read as the manager, because a member gets an empty list.
  Json rows = s.get("/api/ledger", mali.token).body;
  double sum = 0;
  for (const auto& row : rows) sum += row["costTHB"].get<double>();
  // Adding doubles one by one can leave a tiny rounding error, so the sum is compared with a
  // tolerance.
  EXPECT_NEAR(sum, 167.06, 1e-9);

  {
    // A monthly cap counts this month only even when it was set long ago.
    auto conn = s.service().context().db.acquire();
    // Ninety days back is earlier than the old row, so counting from cap_since would give 6.56 -
    // 10 + 50 = 46.56. Getting -3.44 again shows that the month's start limits the monthly
    // counter.
    conn->exec("UPDATE users SET cap_mode = 'monthly', cap_since = ? WHERE id = ?", iso_utc(now - 90 * day),
               niran.user_id);
  }
  m = s.get("/api/me", niran.token);
  EXPECT_EQ(m.body["user"]["capMode"], "monthly");
  EXPECT_DOUBLE_EQ(m.body["user"]["capUsedTHB"].get<double>(), -3.44);
}

TEST(Ledger, RowsNewestFirstForManagersAndNoneForMembers) {
  TestServer s;
  s.register_owner();
  std::string lumen = s.add_org("Lumen", 1000);
  std::string other = s.add_org("Other", 1000);
  Account mali = s.add_user(lumen, "mali", "manager");
  Account niran = s.add_user(lumen, "niran", "member");
  Account stranger = s.add_user(other, "stranger", "manager");
  std::string pid = s.post("/api/projects", {{"name", "Night Shift Pilot"}}, mali.token).body["id"];
  // The ages set the order: this row is two seconds old and the next one second old, so mali's
  // comes first in the reply.
  charge(s, niran, 656, 2000, pid, "characters");
  charge(s, mali, 28, 1000, std::nullopt, "assistant");
  // Belongs to the other organisation; the size check below fails if it reaches Lumen's list.
  charge(s, stranger, 999);

  Reply r = s.get("/api/ledger", mali.token);
  ASSERT_EQ(r.status, 200);
  ASSERT_EQ(r.body.size(), 2u);
  EXPECT_EQ(r.body[0]["user"], "mali");
  // A row without a project has a null id and an empty name, not missing fields.
  EXPECT_EQ(r.body[0]["projectId"], nullptr);
  EXPECT_EQ(r.body[0]["project"], "");
  EXPECT_EQ(r.body[0]["category"], "assistant");
  const Json& row = r.body[1];
  EXPECT_EQ(row["user"], "niran");
  EXPECT_EQ(row["project"], "Night Shift Pilot");
  EXPECT_EQ(row["projectId"], pid);
  EXPECT_EQ(row["provider"], "seedance");
  EXPECT_EQ(row["category"], "characters");
  EXPECT_EQ(row["action"], "Image generation");
  EXPECT_EQ(row["qty"], 4);
  EXPECT_DOUBLE_EQ(row["costTHB"].get<double>(), 6.56);
  // Timestamps are compared as text, so this relies on a format that sorts in time order.
  EXPECT_LT(row["ts"].get<std::string>(), r.body[0]["ts"].get<std::string>());

  // The ledger names the project as it is called now.
  s.patch("/api/projects/" + pid, {{"name", "Night Shift"}}, mali.token);
  // The row was stored with the project's id and no name, so an old row shows the new name after a
  // rename.
  EXPECT_EQ(s.get("/api/ledger", mali.token).body[1]["project"], "Night Shift");

  Reply member = s.get("/api/ledger", niran.token);
  // A member is not refused: the answer is 200 with an empty array, which a client can read like
  // any other ledger.
  EXPECT_EQ(member.status, 200);
  EXPECT_EQ(member.body, Json::array());
}

TEST(Models, BuiltInRegistriesInMenuOrder) {
  TestServer s;
  Account owner = s.register_owner();
  Reply r = s.get("/api/models", owner.token);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["prompt"], 25);
  const Json& video = r.body["video"]["Seedance 2.5"];
  EXPECT_EQ(video["dur"], (Json{{"min", 4}, {"max", 30}, {"step", 1}}));
  EXPECT_EQ(video["res"], (Json{"480p", "720p", "1080p", "4K"}));
  EXPECT_EQ(video["satangPerSec"], (Json{{"480p", 337}, {"720p", 766}, {"1080p", 1724}, {"4K", 6897}}));
  // The first key is the default model, so the order is part of the answer.
  std::vector<std::string> names;
  // This works only while Json keeps keys in the order they were parsed. A sorted container would
  // put "GPT Image" first.
  for (auto it = r.body["image"].begin(); it != r.body["image"].end(); ++it) names.push_back(it.key());
  EXPECT_EQ(names, (std::vector<std::string>{"Seedream 5", "Nano Banana 2", "GPT Image"}));
  EXPECT_EQ(r.body["image"]["Seedream 5"]["q"], (Json{"2K", "2.8K"}));
  EXPECT_EQ(r.body["image"]["Nano Banana 2"]["usd"]["4K"], 0.151);
  EXPECT_EQ(r.body["image"]["GPT Image"]["usd"], (Json{{"Med", 0.063}, {"High", 0.25}}));
  // Checks the order in the text that was sent, independently of how the test's parser stores
  // keys.
  EXPECT_TRUE(r.text.find("\"Seedream 5\"") < r.text.find("\"Nano Banana 2\""));
}

}  // namespace
}  // namespace orv::test
