// Generation over HTTP: validation, the charge against the quote, caps and
// credit, concurrent requests, the job and render lifecycles with their
// files, failures with their one refund, and other organisations.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "db/library.hpp"
#include "db/sqlite.hpp"
#include "harness.hpp"
#include "media/store.hpp"
#include "sim/image.hpp"
#include "sim/pixels.hpp"
#include "sim/probe.hpp"
#include "stream_reader.hpp"
#include "util/clock.hpp"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// Time scale multiplies the simulated waits. At 100 a run stays unfinished for the length of a
// test, so its job can still be counted or refused a dismissal; at 0.01 runs finish within the
// polling timeouts. Tests that check only the charge use 100, and tests that wait for results use
// 0.01 to 0.05.
Config with_scale(double scale, bool faults = true) {
  Config c;
  c.time_scale = scale;
  c.rehearse_faults = faults;
  return c;
}

// An organisation with a manager, a capped member and a project with a
// character, a scene and a clip and a picture to use as references.
struct Studio {
  // Members are initialised in declaration order whatever the constructor list says. The server
  // has to come first, since owner, org and the two users are all created through it, and it is
  // then also destroyed last.
  TestServer s;
  Account owner;  // the platform owner, whose own organisation generates at provider cost
  std::string org;
  Account mali, niran;
  std::string project, dara, scene, picture, clip20, clip15, clip5;

  // The credit and the cap are given in whole baht, while the database holds satang. The project
  // and its entities are created over HTTP as mali, so they belong to the same organisation as
  // both users.
  explicit Studio(Config cfg, int64_t credit_baht = 100000, int64_t niran_cap = 0)
      : s(std::move(cfg)),
        owner(s.register_owner()),
        org(s.add_org("Lumen Pictures", credit_baht)),
        mali(s.add_user(org, "mali", "manager")),
        niran(s.add_user(org, "niran", "member", niran_cap)) {
    project = s.post("/api/projects", {{"name", "Night Market"}}, mali.token).body["id"];
    dara = entity("characters", "Dara");
    scene = entity("scenes", "Arrival");
    // The reference assets are written straight into the database, because only their metadata
    // matters to validation and pricing. The clips are named after their length in seconds, which
    // the tests add up against the reference limits.
    auto conn = s.service().context().db.acquire();
    picture = asset(*conn, "image", 0);
    clip20 = asset(*conn, "video", 20);
    clip15 = asset(*conn, "video", 15);
    clip5 = asset(*conn, "video", 5);
  }

  std::string entity(const std::string& category, const std::string& name) {
    return s.post("/api/projects/" + project + "/entities", {{"category", category}, {"name", name}}, mali.token)
        .body["id"];
  }
  // Inserts a library row without any media behind it; the url is only a placeholder. The kind in
  // meta tells a clip from a picture, and these rows carry no "model" in meta, which is how a
  // later test tells seeded assets from generated ones.
  std::string asset(db::Connection& conn, const std::string& kind, int seconds) {
    db::NewAsset a;
    a.project_id = project;
    a.cat = "other";
    a.name = kind == "video" ? "take" : "mood";
    a.url = "/media/none.jpg";
    a.file = a.url;
    a.meta = {{"kind", kind}, {"created", iso_utc(0)}};
    // Pictures pass 0 and so get no duration at all, rather than a duration of zero.
    if (seconds) a.meta["dur"] = seconds;
    return db::add_asset(conn, a);
  }

  // Posts as mali unless another account is given. The project is the same either way, so passing
  // an account from another organisation tests access rather than a different project.
  Reply images(Json body, const Account* who = nullptr) {
    return s.post("/api/projects/" + project + "/generate/images", body, (who ? *who : mali).token);
  }
  Reply video(Json body, const Account* who = nullptr) {
    return s.post("/api/projects/" + project + "/generate/video", body, (who ? *who : mali).token);
  }
  // Counts charges and refunds alike, since a refund is a row of its own. The -1 for a missing
  // result can't equal an expected count, so a failed read shows up as a failed expectation.
  int64_t ledger_rows() {
    auto conn = s.service().context().db.acquire();
    auto q = conn->query("SELECT COUNT(*) FROM ledger WHERE org_id = ?", org);
    return q.step() ? q.i64(0) : -1;
  }
  // Counts image jobs and renders together to show that a refused request stored no run. The
  // numbered parameter ?1 is used twice, so the project is bound once for both subqueries.
  int64_t run_rows() {
    auto conn = s.service().context().db.acquire();
    auto q = conn->query(
        "SELECT (SELECT COUNT(*) FROM image_jobs WHERE project_id = ?1) + (SELECT COUNT(*) FROM renders WHERE "
        "project_id = ?1)",
        project);
    return q.step() ? q.i64(0) : -1;
  }
  Json me(const Account& who) { return s.get("/api/me", who.token).body; }
  Json job_list() { return s.get("/api/projects/" + project + "/jobs", mali.token).body; }
  Json library() { return s.get("/api/projects/" + project, mali.token).body; }
};

// Gives an empty string for an absent header, so an expectation on it fails with a readable
// comparison instead of dereferencing the end iterator.
std::string header(const httplib::Headers& h, const char* name) {
  auto it = h.find(name);
  return it == h.end() ? std::string() : it->second;
}

// A request that passes validation as it stands, so a test that patches one field knows which
// field caused the answer. Unpatched it costs 3.28 baht at the margin: 2 pictures x 149 satang =
// 298, x 1.10 = 327.8, rounded to 328.
Json image_body() {
  return {{"prompt", "a red lantern at night"},
          {"count", 2},
          {"model", "Seedream 5"},
          {"quality", "2K"},
          {"aspect", "16:9"},
          {"category", "characters"}};
}
// The valid video request, using a duration and resolution the server accepts without adjusting
// them.
Json video_body() {
  return {{"prompt", "a slow dolly in on the market"},
          {"duration", 4},
          {"resolution", "480p"},
          {"ratio", "16:9"},
          {"model", "Seedance 2.5"},
          {"audio", false},
          {"count", 1}};
}

// Lays the patch over a copy of the body, one top-level key at a time. A null in the patch removes
// the key, so {"prompt", nullptr} tests a missing field and not a null one. Arrays are replaced
// whole, not merged.
Json with(Json body, const Json& patch) {
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    if (it->is_null()) body.erase(it.key());
    else body[it.key()] = *it;
  }
  return body;
}

// Each refused request must answer 400 with a sentence in "error", and none may leave a ledger row
// or a run. The second project supplies an entity and an asset that exist but belong elsewhere,
// and the props entity is in the right project but the wrong section.
TEST(Generate, BadInputIsRefusedWithASentenceAndChargesNothing) {
  Studio st(with_scale(100));
  std::string other_project = st.s.post("/api/projects", {{"name", "Other"}}, st.mali.token).body["id"];
  std::string other_entity = st.s.post("/api/projects/" + other_project + "/entities",
                                       {{"category", "characters"}, {"name", "Kim"}}, st.mali.token)
                                 .body["id"];
  std::string props = st.entity("props", "Lantern");
  std::string other_asset;
  {
    // The block gives the pooled connection back before the requests below are sent.
    auto conn = st.s.service().context().db.acquire();
    db::NewAsset a;
    a.project_id = other_project;
    a.cat = "other";
    a.name = "elsewhere";
    a.url = a.file = "/media/x.jpg";
    a.meta = {{"kind", "image"}, {"created", iso_utc(0)}};
    other_asset = db::add_asset(*conn, a);
  }
  // The text in says needs to be only part of the error, so most cases name just the words that
  // identify the rule. One case patches one field, which keeps the reason for a refusal
  // unambiguous.
  struct Case {
    bool video;
    Json patch;
    std::string says;
  };
  // The last case passes two clips, which the count limit allows, so that the seconds limit is
  // what refuses it: 20 + 15 = 35 s against 30 s. Duration -3 is refused here, whereas a later
  // test has 3 raised to 4 with a note in the answer.
  const std::vector<Case> cases = {
      {false, {{"prompt", "short"}}, "Describe what you want to create first"},
      {false, {{"prompt", nullptr}}, "Describe what you want to create first"},
      {false, {{"prompt", 42}}, "must be text"},
      {false, {{"count", 0}}, "1 to 4"},
      {false, {{"count", 5}}, "1 to 4"},
      {false, {{"count", 2.5}}, "1 to 4"},
      {false, {{"count", "2"}}, "must be a number"},
      {false, {{"model", "Paintbox 9"}}, "Unknown image model"},
      {false, {{"quality", "4K"}}, "Seedream 5 offers"},
      {false, {{"aspect", "3:2"}}, "aspect"},
      {false, {{"category", "scenes"}}, "Unknown section"},
      {false, {{"category", nullptr}}, "\"category\" is required"},
      {false, {{"entityId", other_entity}}, "not in this project"},
      {false, {{"entityId", props}}, "another section"},
      {false, {{"refIds", Json::array({"nope"})}}, "not in this project"},
      {false, {{"refIds", Json::array({other_asset})}}, "not in this project"},
      {false, {{"refIds", "x"}}, "list of ids"},
      {false, {{"name", std::string(201, 'n')}}, "at most 200"},
      {true, {{"prompt", "a shot."}}, "Describe the shot first"},
      {true, {{"resolution", "8K"}}, "renders 480p, 720p, 1080p, 4K"},
      {true, {{"ratio", "2:1"}}, "ratio"},
      {true, {{"model", "Flicker"}}, "Unknown video model"},
      {true, {{"count", 5}}, "1 to 4"},
      {true, {{"duration", -3}}, "duration"},
      {true, {{"entityId", "x"}}, "not in this project"},
      {true, {{"refIds", Json::array({other_asset})}}, "not in this project"},
      {true,
       {{"refIds", Json::array({st.clip20, st.clip15})}},
       "Your reference clips total 35 s — Seedance allows at most 30 s of reference video per shot. Remove or "
       "shorten a clip."},
  };
  for (const Case& c : cases) {
    // The trace names the endpoint and the patch, since every case fails on the same source lines.
    // The dump is cut at 120 characters to keep the 201-character name readable.
    SCOPED_TRACE((c.video ? "video " : "images ") + c.patch.dump().substr(0, 120));
    Reply r = c.video ? st.video(with(video_body(), c.patch)) : st.images(with(image_body(), c.patch));
    EXPECT_EQ(r.status, 400) << r.text;
    // Asserted rather than expected, because the next line reads the value as a string and would
    // throw on anything else.
    ASSERT_TRUE(r.body["error"].is_string()) << r.text;
    EXPECT_NE(r.body["error"].get<std::string>().find(c.says), std::string::npos) << r.body["error"];
  }
  // Three short clips hit the clip limit before the seconds limit.
  Reply three = st.video(with(video_body(), {{"refIds", Json::array({st.clip5, st.clip5 + "", st.clip5})}}));
  // References are deduplicated by id before the limits apply, so the three mentions count as one
  // clip of 5 s.
  EXPECT_EQ(three.status, 200) << "one clip named three times is one clip: " << three.text;
  {
    auto conn = st.s.service().context().db.acquire();
    // Two further clips with ids of their own make three distinct references. They total 15 s,
    // well under the 30 s limit, so only the limit of two clips can refuse them.
    std::string a = st.asset(*conn, "video", 5), b = st.asset(*conn, "video", 5);
    Reply r = st.video(with(video_body(), {{"refIds", Json::array({st.clip5, a, b})}}));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body["error"], "Seedance takes at most 2 reference clips per shot — remove one.");
  }
  // A body that is not JSON, or not an object, never reaches the workers.
  Reply broken = st.s.send("POST", "/api/projects/" + st.project + "/generate/images", st.mali.token, "{\"prompt\":");
  // The body is cut off after the key, so it can't be parsed. The next request sends valid JSON of
  // the wrong shape, an array, and must be refused the same way.
  EXPECT_EQ(broken.status, 400);
  Reply list = st.s.send("POST", "/api/projects/" + st.project + "/generate/video", st.mali.token, "[1,2]");
  EXPECT_EQ(list.status, 400);
  // Only the one accepted request (the repeated clip) was charged.
  EXPECT_EQ(st.ledger_rows(), 1);
  EXPECT_EQ(st.run_rows(), 1);
}

// The client's quote: the registry's prices and the day's rate, times the
// margin unless the organisation generates at provider cost.
int64_t quote_images(const Json& reg, double rate, const std::string& model, const std::string& q, int count,
                     double markup) {
  // The price of one picture is rounded to whole satang first, then multiplied by the count, and
  // the margin is applied and rounded last. The server has to round in the same order for the two
  // to agree to the satang.
  double usd = reg["image"][model]["usd"][q].get<double>();
  return std::llround(static_cast<double>(count * std::llround(usd * rate * 100)) * markup);
}
int64_t quote_video(const Json& reg, const std::string& res, int dur, bool refs, int count, double markup) {
  const Json& m = reg["video"]["Seedance 2.5"];
  // With references the dearer or separate per-second table is used if the model has one,
  // otherwise the plain table. Prices are already whole satang, so the only rounding is the one
  // after the margin.
  const Json& table = refs && m.contains("satangPerSecRefs") ? m["satangPerSecRefs"] : m["satangPerSec"];
  return std::llround(static_cast<double>(dur * table[res].get<int64_t>() * count) * markup);
}

// Walks the registry the client is given and compares each charge with a quote computed here, once
// for an organisation that pays the margin and once for the platform owner, who pays provider
// cost. Models or qualities added to the image registry are covered without a change here.
TEST(Generate, TheChargeEqualsTheQuoteForEveryModelAndLens) {
  Studio st(with_scale(100));
  const Account& owner = st.owner;
  {
    auto conn = st.s.service().context().db.acquire();
    // Gives the owner's organisation 10,000,000 baht, so that the many charges below can't run
    // into a credit refusal.
    conn->exec("UPDATE orgs SET credit_satang = 1000000000 WHERE id = ?", owner.org_id);
  }
  // The owner needs a project and a picture of their own, because references are accepted only
  // from the project being generated in.
  std::string own_project = st.s.post("/api/projects", {{"name", "House"}}, owner.token).body["id"];
  std::string own_picture;
  {
    auto conn = st.s.service().context().db.acquire();
    db::NewAsset a;
    a.project_id = own_project;
    a.cat = "other";
    a.name = "mood";
    a.url = a.file = "/media/x.jpg";
    a.meta = {{"kind", "image"}, {"created", iso_utc(0)}};
    own_picture = db::add_asset(*conn, a);
  }
  const Json reg = st.s.get("/api/models", st.mali.token).body;
  const double rate = st.me(st.mali)["fx"]["rate"].get<double>();
  // If the separate table were missing, quote_video would quietly fall back to the plain one and
  // the runs with references would prove nothing about it.
  ASSERT_TRUE(reg["video"]["Seedance 2.5"].contains("satangPerSecRefs"));

  // The worked example: 4 x Seedream 5 at 2K and 33.025 THB per USD.
  ASSERT_EQ(rate, 33.025);
  // One picture is 149 satang, so four are 596 at provider cost. With the margin 596 x 1.10 =
  // 655.6, which rounds to 656, the 6.56 baht expected from mali's request below.
  EXPECT_EQ(quote_images(reg, rate, "Seedream 5", "2K", 4, 1.0), 596);
  Reply example = st.images(with(image_body(), {{"count", 4}}));
  ASSERT_EQ(example.status, 200) << example.text;
  EXPECT_EQ(example.body["costTHB"], 6.56);

  struct Lens {
    const Account* who;
    std::string project, picture;
    double markup;
  };
  // Account, project, picture and margin go together: 1.10 for mali's organisation and 1.0 for the
  // owner's.
  const Lens lenses[] = {{&st.mali, st.project, st.picture, 1.10}, {&owner, own_project, own_picture, 1.0}};
  for (const Lens& lens : lenses) {
    auto post = [&](const std::string& kind, const Json& body) {
      return st.s.post("/api/projects/" + lens.project + "/generate/" + kind, body, lens.who->token);
    };
    for (auto it = reg["image"].begin(); it != reg["image"].end(); ++it)
      for (const auto& q : (*it)["q"])
        for (int count : {1, 3}) {
          SCOPED_TRACE(it.key() + " " + q.get<std::string>() + " x" + std::to_string(count) + " at " +
                       std::to_string(lens.markup));
          Reply r = post("images", with(image_body(), {{"model", it.key()}, {"quality", q}, {"count", count}}));
          ASSERT_EQ(r.status, 200) << r.text;
          // The answer is in baht as a double, so it is scaled by 100 and rounded back to whole
          // satang before the comparison. Comparing integers avoids failures from binary
          // fractions.
          EXPECT_EQ(std::llround(r.body["costTHB"].get<double>() * 100),
                    quote_images(reg, rate, it.key(), q, count, lens.markup));
        }
    for (const auto& res : reg["video"]["Seedance 2.5"]["res"])
      for (int dur : {4, 12, 30})
        for (bool refs : {false, true})
          for (int count : {1, 2}) {
            SCOPED_TRACE(res.get<std::string>() + " " + std::to_string(dur) + "s refs " + std::to_string(refs) + " x" +
                         std::to_string(count) + " at " + std::to_string(lens.markup));
            Json body = with(video_body(), {{"resolution", res}, {"duration", dur}, {"count", count}});
            // One picture is enough to switch to the price with references, and it doesn't count
            // towards the clip limits.
            if (refs) body["refIds"] = Json::array({lens.picture});
            Reply r = post("video", body);
            ASSERT_EQ(r.status, 200) << r.text;
            EXPECT_EQ(std::llround(r.body["costTHB"].get<double>() * 100),
                      quote_video(reg, res, dur, refs, count, lens.markup));
            // These durations and the registry's own resolutions are used as asked; an adjustment
            // would mean the charge was for something other than the quoted request.
            EXPECT_FALSE(r.body.contains("adjusted"));
          }
  }
  // Every answer's charge is in the ledger, and spentTHB follows it.
  auto conn = st.s.service().context().db.acquire();
  // The sum covers the worked example as well as the loop, as both were charged to the same
  // organisation. No run has failed at this time scale, so no refund lowers it.
  auto q = conn->query("SELECT SUM(cost_satang) FROM ledger WHERE org_id = ?", st.org);
  ASSERT_TRUE(q.step());
  EXPECT_EQ(st.me(st.mali)["org"]["spentTHB"].get<double>(), static_cast<double>(q.i64(0)) / 100);
}

// The two limits are set so that each request trips just one of them, and the wording depends on
// who asks: a manager is told to purchase, a member to ask a manager.
TEST(Generate, CapsAndCreditRefuseWithTheirMessagesAndNoLedgerRow) {
  // 3 baht of credit; one Seedream 2K picture costs 1.64 with the margin.
  Studio st(with_scale(100), 3, 1);
  Json one = with(image_body(), {{"count", 1}});
  // One picture costs 164 satang. That fits the organisation's 300 but not niran's cap of 100, so
  // it is the cap that refuses.
  Reply capped = st.images(one, &st.niran);
  EXPECT_EQ(capped.status, 402);
  EXPECT_EQ(capped.body["error"], "You have hit your monthly cap — a manager can raise it");
  // Two pictures cost 328 satang against 300 of credit, so the manager's request fails on credit
  // by a small margin.
  Reply manager = st.images(with(image_body(), {{"count", 2}}));
  EXPECT_EQ(manager.status, 402);
  EXPECT_EQ(manager.body["error"], "Out of credits — purchase more in Organisation");
  Account dao = st.s.add_user(st.org, "dao", "member");
  Reply member = st.video(video_body(), &dao);
  EXPECT_EQ(member.status, 402);
  EXPECT_EQ(member.body["error"], "Out of credits — ask a manager to purchase more");
  EXPECT_EQ(st.ledger_rows(), 0);
  EXPECT_EQ(st.run_rows(), 0);
  // The refusals must have left the credit untouched: a single picture still goes through and
  // leaves 300 - 164 = 136 satang.
  EXPECT_EQ(st.images(one).status, 200);
  EXPECT_EQ(st.me(st.mali)["org"]["balanceTHB"], 1.36);
}

// Twenty threads compete for credit that covers ten requests exactly. If checking the balance and
// charging it were separate steps, two requests could both see the last 164 satang and both be
// accepted.
TEST(Generate, ConcurrentRequestsNeverOverdraw) {
  Studio st(with_scale(100), 0);
  {
    auto conn = st.s.service().context().db.acquire();
    conn->exec("UPDATE orgs SET credit_satang = 1640 WHERE id = ?", st.org);  // ten pictures at 1.64
  }
  std::atomic<int> accepted{0}, refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 20; ++i)
    threads.emplace_back([&] {
      // Each call opens its own HTTP client and only reads the fixture, so the threads share
      // nothing they write except the atomic counters.
      Reply r = st.images(with(image_body(), {{"count", 1}}));
      if (r.status == 200) ++accepted;
      else if (r.status == 402) ++refused;
    });
  for (auto& t : threads) t.join();
  // An answer other than 200 or 402 is counted in neither total, so an unexpected error makes one
  // of these fall short.
  EXPECT_EQ(accepted, 10);
  EXPECT_EQ(refused, 10);
  EXPECT_EQ(st.me(st.mali)["org"]["balanceTHB"], 0.0);
  // At this time scale no accepted job has finished and left the list, so its length equals the
  // number accepted.
  EXPECT_EQ(st.job_list().size(), 10u);
}

// Types of the notices, "project:<what>" for project notices.
std::vector<std::string> kinds(const std::vector<Json>& notices) {
  // Order is kept, since the test compares the sequence of notices and not just which ones came. A
  // missing type or what gives an empty string and not an exception.
  std::vector<std::string> out;
  for (const Json& n : notices) {
    std::string t = n.value("type", "");
    out.push_back(t == "project" ? "project:" + n.value("what", "") : t);
  }
  return out;
}

// Follows a failure from charge to refund through the places it shows: the job list, the event
// stream, the balance, the member's cap and the ledger. The member niran makes the request, so
// that the cap used has to come back as well.
TEST(Generate, AFailedRunIsRefundedOnceAndReported) {
  Studio st(with_scale(0.01), 100000, 1000);
  Reader events(st.s, st.niran.token);
  // The stream has to be open before the request is sent, or the first notices could go out before
  // anyone is listening.
  ASSERT_TRUE(eventually([&] { return events.status() == 200; }));
  Reply r = st.images(with(image_body(), {{"prompt", "a lantern rehearse-fail"}}), &st.niran);
  ASSERT_EQ(r.status, 200) << r.text;
  const std::string job = r.body["job"]["id"];
  // A failed job stays in the list with its error until it is dismissed, unlike a finished one,
  // which leaves by itself. That is why the list can be polled for the status.
  ASSERT_TRUE(eventually([&] {
    Json l = st.job_list();
    return l.size() == 1 && l[0]["status"] == "failed";
  }));
  Json failed = st.job_list()[0];
  EXPECT_EQ(failed["id"], job);
  EXPECT_NE(failed["error"].get<std::string>().find("rehearsed failure"), std::string::npos);
  ASSERT_TRUE(events.wait_for("\"credits\"", 2s));
  // The wait above is already satisfied by the notice for the charge, so this one waits for the
  // whole sequence. It starts and ends with credits, once for the charge and once for the refund,
  // with the job's changes in between.
  ASSERT_TRUE(eventually([&] { return events.notices().size() >= 5; }));
  EXPECT_EQ(kinds(events.notices()),
            (std::vector<std::string>{"credits", "project:jobs", "project:jobs", "project:jobs", "credits"}));

  Json me = st.me(st.niran);
  EXPECT_EQ(me["org"]["balanceTHB"], 100000.0);
  EXPECT_EQ(me["org"]["spentTHB"], 0.0);
  EXPECT_EQ(me["user"]["capUsedTHB"], 0.0);
  Json rows = st.s.get("/api/ledger", st.mali.token).body;
  // Two rows, newest first: the refund of -3.28 and the original charge. The charge is kept and
  // offset by a negative row, not edited or deleted.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["action"], "Refund · failed images");
  EXPECT_EQ(rows[0]["costTHB"], -3.28);
  EXPECT_EQ(rows[1]["action"], "Image generation");
  EXPECT_EQ(rows[1]["provider"], "seedance");
  EXPECT_EQ(rows[1]["category"], "characters");
  EXPECT_EQ(rows[1]["qty"], 2);

  // Dismissing removes it once; a running job cannot be dismissed.
  EXPECT_EQ(st.s.del("/api/jobs/" + job, st.niran.token).status, 200);
  EXPECT_EQ(st.job_list().size(), 0u);
  // A second dismissal finds no job, which shows that the first removed it and did not merely hide
  // it from the list.
  EXPECT_EQ(st.s.del("/api/jobs/" + job, st.niran.token).status, 404);

  // A render fails the same way, refunding its own share.
  Reply v = st.video(with(video_body(), {{"prompt", "rehearse-fail a slow pan"}, {"count", 2}}));
  ASSERT_EQ(v.status, 200) << v.text;
  for (const auto& rd : v.body["renders"]) {
    std::string id = rd["id"];
    // The ledger is read straight after the last status changes, so a refund has to be recorded by
    // the time its render reads as failed.
    ASSERT_TRUE(eventually([&] { return st.s.get("/api/renders/" + id, st.mali.token).body["status"] == "failed"; }));
  }
  rows = st.s.get("/api/ledger", st.mali.token).body;
  // Two rows from the image run, one charge for the video request and one refund for each of its
  // two renders make five.
  ASSERT_EQ(rows.size(), 5u);
  double sum = 0;
  for (const auto& row : rows) sum += row["costTHB"].get<double>();
  // The rows are baht as doubles, so the sum is compared with a small tolerance, not with exact
  // zero.
  EXPECT_NEAR(sum, 0.0, 1e-9);
  EXPECT_EQ(rows[0]["action"], "Refund · failed render");
}

TEST(Generate, RehearsalFaultsNeedTheFlagAndTheRateFailsRuns) {
  {
    // Without the flag the word in the prompt is ordinary text. The job finishes and leaves the
    // list, and the single ledger row shows that nothing was refunded.
    Studio plain(with_scale(0.01, false));
    Reply r = plain.images(with(image_body(), {{"prompt", "rehearse-fail lantern"}, {"count", 1}}));
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(eventually([&] { return plain.job_list().empty(); }, 10s)) << plain.job_list();
    EXPECT_EQ(plain.ledger_rows(), 1);
  }
  Config cfg = with_scale(0.01);
  // A rate of 1 fails the run although its prompt has no rehearsal word, so the rate works
  // independently of the prompt.
  cfg.fault_rate = 1;
  Studio always(cfg);
  ASSERT_EQ(always.images(with(image_body(), {{"count", 1}})).status, 200);
  EXPECT_TRUE(eventually([&] {
    Json l = always.job_list();
    return l.size() == 1 && l[0]["status"] == "failed";
  }));
}

// Checks what the finished pictures say about themselves and then opens the files, so that the
// size in the metadata is held against the pixels actually stored.
TEST(Generate, ImagesLandAsAssetsAtTheirPromisedSize) {
  Studio st(with_scale(0.01));
  Json body = with(image_body(), {{"model", "Nano Banana 2"},
                                  {"quality", "1K"},
                                  {"aspect", "4:5"},
                                  {"entityId", st.dara},
                                  {"name", "Dara"},
                                  {"refIds", Json::array({st.picture})}});
  Reply r = st.images(body);
  ASSERT_EQ(r.status, 200) << r.text;
  EXPECT_EQ(r.body["job"]["status"], "queued");
  EXPECT_EQ(r.body["job"]["count"], 2);
  // Statuses only move forward, and the job leaves the list when done.
  std::vector<std::string> seen;
  // Each poll records the status only when it differs from the last one seen. An empty list ends
  // the wait, as a finished job is no longer listed.
  ASSERT_TRUE(eventually(
      [&] {
        Json l = st.job_list();
        if (l.empty()) return true;
        std::string status = l[0]["status"];
        if (seen.empty() || seen.back() != status) seen.push_back(status);
        return false;
      },
      10s));
  // Polling can miss a short state, so seeing only one status, or none, is accepted. Two
  // neighbours must be queued then running; anything else, including a step back, fails.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_TRUE(seen[i - 1] == "queued" && seen[i] == "running") << seen[i];
  // Sent only after the first job has landed, so this picture is the newest and its place at the
  // front of the list is certain. It has neither name nor entity, which leaves the name to the
  // default.
  Reply unnamed = st.images(with(image_body(), {{"count", 1}, {"quality", "2.8K"}, {"aspect", "2.39:1"}}));
  ASSERT_EQ(unnamed.status, 200);
  ASSERT_TRUE(eventually([&] { return st.job_list().empty(); }, 10s));

  Json assets = st.library()["assets"];
  std::vector<Json> made;
  // Only generated assets carry a model in meta, so this leaves out the four seeded ones. Two
  // pictures from the first job and one from the second remain.
  for (const auto& a : assets)
    if (a["meta"].contains("model")) made.push_back(a);
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0]["name"], "Character");  // the section's singular, newest first
  EXPECT_EQ(made[0]["meta"]["px"], sim::picture_size("2.8K", "2.39:1")->text());
  const sim::Size promised = *sim::picture_size("1K", "4:5");
  for (size_t i = 1; i < 3; ++i) {
    const Json& a = made[i];
    EXPECT_EQ(a["name"], "Dara");
    EXPECT_EQ(a["cat"], "characters");
    EXPECT_EQ(a["eid"], st.dara);
    EXPECT_EQ(a["note"], body["prompt"]);
    EXPECT_EQ(a["refs"], Json::array({st.picture}));
    EXPECT_EQ(a["cost"], 2.43);  // round(0.067 x 33.025 x 100) = 221, x 1.10
    EXPECT_EQ(a["meta"]["kind"], "image");
    EXPECT_EQ(a["meta"]["model"], "Nano Banana 2");
    EXPECT_EQ(a["meta"]["quality"], "1K");
    EXPECT_EQ(a["meta"]["ar"], "4:5");
    EXPECT_EQ(a["meta"]["by"], "mali");
    EXPECT_EQ(a["meta"]["px"], promised.text());
    // The token goes in the query string here instead of the Authorization header, so this also
    // checks that media can be fetched by a plain URL.
    Reply file = st.s.get(a["file"].get<std::string>() + "?t=" + st.mali.token);
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(header(file.headers, "Content-Type"), std::string("image/jpeg"));
    sim::Image img = sim::decode_jpeg(file.text);
    EXPECT_EQ(img.size(), promised);
  }
  // Two pictures of one job must not share a file, or one would have overwritten the other.
  EXPECT_NE(made[1]["file"], made[2]["file"]);
}

// Runs a silent landscape clip and one with sound in portrait, then probes the delivered files.
// The first also covers the adjustment of a duration that is too short, and the name taken from
// the entity.
TEST(Generate, RendersProgressAndDeliverClipsWithAudioOnlyWhenAsked) {
  Studio st(with_scale(0.01));
  Reply silent = st.video(with(video_body(), {{"duration", 3}, {"entityId", st.scene}}));
  ASSERT_EQ(silent.status, 200) << silent.text;
  // The 3 s asked for are raised to 4 s, and the answer reports the values used. Resolution is
  // included although it did not change.
  EXPECT_EQ(silent.body["adjusted"], (Json{{"dur", 4}, {"res", "480p"}}));
  EXPECT_EQ(silent.body["renders"][0]["name"], "Arrival");
  Reply loud = st.video(with(video_body(), {{"audio", true}, {"ratio", "9:16"}}));
  ASSERT_EQ(loud.status, 200) << loud.text;
  EXPECT_FALSE(loud.body.contains("adjusted"));
  EXPECT_EQ(loud.body["renders"][0]["name"], "Clip");

  struct Expect {
    std::string id;
    bool audio;
    sim::Size size;
  };
  const Expect expects[] = {{silent.body["renders"][0]["id"], false, *sim::clip_size("480p", "16:9")},
                            {loud.body["renders"][0]["id"], true, *sim::clip_size("480p", "9:16")}};
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.id);
    std::vector<std::string> statuses;
    int64_t last_prog = -1;
    Json done;
    ASSERT_TRUE(eventually(
        [&] {
          Json r = st.s.get("/api/renders/" + e.id, st.mali.token).body;
          std::string status = r["status"];
          if (statuses.empty() || statuses.back() != status) statuses.push_back(status);
          // Progress may stand still between polls but never go back. Starting last_prog at -1
          // lets a first reading of 0 pass.
          EXPECT_GE(r["prog"].get<int64_t>(), last_prog);
          last_prog = r["prog"];
          // A failure ends the wait too, so the test reports the failed render at once and does
          // not sit out the 60 s.
          if (status == "done" || status == "failed") done = r;
          return !done.is_null();
        },
        60s));
    EXPECT_EQ(statuses.back(), "done") << done;
    EXPECT_EQ(done["prog"], 100);
    // The escaped bytes are the UTF-8 multiplication sign, so the text reads like 16×9 with the
    // real width and height.
    EXPECT_EQ(done["px"], std::to_string(e.size.w) + "\xC3\x97" + std::to_string(e.size.h));
    EXPECT_TRUE(done["preview"].is_null());
    Reply poster = st.s.get(done["url"].get<std::string>() + "?t=" + st.mali.token);
    ASSERT_EQ(poster.status, 200);
    EXPECT_EQ(sim::decode_jpeg(poster.text).size(), e.size);
    Reply clip = st.s.get(done["video"].get<std::string>() + "?t=" + st.mali.token);
    ASSERT_EQ(clip.status, 200);
    EXPECT_EQ(header(clip.headers, "Content-Type"), std::string("video/mp4"));
    // The probe reads from a path, so the downloaded bytes go to a temporary file first. The
    // render's id in the name keeps the two clips apart.
    auto path = std::filesystem::temp_directory_path() / ("orv-gen-" + e.id + ".mp4");
    // The stream is a temporary that closes at the end of this statement, so the data is flushed
    // before the probe opens the file.
    std::ofstream(path, std::ios::binary) << clip.text;
    sim::ClipInfo info = sim::probe_clip(path);
    std::filesystem::remove(path);
    EXPECT_EQ(info.size, e.size);
    // Both clips are 4 s long, one as asked and one after adjustment. The tolerance allows for the
    // container's duration not being exact.
    EXPECT_NEAR(info.seconds, 4, 0.2);
    EXPECT_EQ(!info.audio_codec.empty(), e.audio);
  }
  // The finished render is filed under its scene in the project.
  Json renders = st.library()["renders"];
  ASSERT_EQ(renders.size(), 2u);
  // The project lists renders newest first, so index 1 is the silent clip, the first requested and
  // the only one tied to the scene.
  EXPECT_EQ(renders[1]["eid"], st.scene);
  EXPECT_EQ(renders[1]["status"], "done");
}

TEST(Generate, ARunWhoseEntityWasDeletedFailsAndIsRefunded) {
  // Slower than the 0.01 used elsewhere, because each delete has to arrive while its run is still
  // under way.
  Studio st(with_scale(0.05));
  Reply r = st.images(with(image_body(), {{"entityId", st.dara}, {"count", 1}}));
  ASSERT_EQ(r.status, 200) << r.text;
  ASSERT_EQ(st.s.del("/api/entities/" + st.dara, st.mali.token).status, 200);
  Reply v = st.video(with(video_body(), {{"entityId", st.scene}}));
  ASSERT_EQ(v.status, 200) << v.text;
  ASSERT_EQ(st.s.del("/api/entities/" + st.scene, st.mali.token).status, 200);
  ASSERT_TRUE(eventually([&] {
    Json l = st.job_list();
    return l.size() == 1 && l[0]["status"] == "failed";
  }));
  std::string render = v.body["renders"][0]["id"];
  ASSERT_TRUE(
      eventually([&] { return st.s.get("/api/renders/" + render, st.mali.token).body["status"] == "failed"; }, 10s));
  EXPECT_EQ(st.me(st.mali)["org"]["spentTHB"], 0.0);
  // Two charges and two refunds. Deleting the entity doesn't remove the ledger rows of its runs.
  EXPECT_EQ(st.ledger_rows(), 4);
}

TEST(Generate, AnotherOrganisationSeesNothing) {
  Studio st(with_scale(100));
  std::string north = st.s.add_org("Northwind");
  Account dao = st.s.add_user(north, "dao", "manager");
  Reply v = st.video(video_body());
  ASSERT_EQ(v.status, 200);
  std::string render = v.body["renders"][0]["id"];
  Reply j = st.images(image_body());
  std::string job = j.body["job"]["id"];
  // The answer is 404, the same as for an id that doesn't exist, so a stranger can't learn that
  // the render is there.
  EXPECT_EQ(st.s.get("/api/renders/" + render, dao.token).status, 404);
  EXPECT_EQ(st.s.del("/api/jobs/" + job, dao.token).status, 404);
  EXPECT_EQ(st.s.get("/api/projects/" + st.project + "/jobs", dao.token).status, 404);
  EXPECT_EQ(st.images(image_body(), &dao).status, 404);
  // A queued job of one's own cannot be dismissed either.
  EXPECT_EQ(st.s.del("/api/jobs/" + job, st.mali.token).status, 409);
  // Only mali's two requests were charged; the attempt from the other organisation left no row.
  EXPECT_EQ(st.ledger_rows(), 2);
}

TEST(Generate, ALostReplyStillQueuesTheRun) {
  Studio st(with_scale(0.01));
  auto client = st.s.client();
  client.set_read_timeout(1, 0);  // the answer is held 3.1 s at this scale
  httplib::Headers h{{"Authorization", "Bearer " + st.mali.token}};
  auto res =
      client.Post("/api/projects/" + st.project + "/generate/images", h,
                  with(image_body(), {{"prompt", "rehearse-lost lanterns"}, {"count", 1}}).dump(), "application/json");
  // The client gave up before the answer came, so there is no response at all. From its side this
  // looks the same as a request that never arrived.
  EXPECT_FALSE(res);
  // The request went through: its job is stored (at this scale it may have
  // landed already) and its pictures arrive.
  {
    auto conn = st.s.service().context().db.acquire();
    auto q = conn->query("SELECT by_nick, category FROM image_jobs WHERE project_id = ?", st.project);
    // The row is looked up in the table because a finished job drops out of the job list but keeps
    // its row here.
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.text(0), "mali");
    EXPECT_EQ(q.text(1), "characters");
  }
  // Five assets are the four seeded by the fixture and the one picture requested.
  EXPECT_TRUE(eventually([&] { return st.job_list().empty() && st.library()["assets"].size() == 5u; }, 10s));
  EXPECT_EQ(st.ledger_rows(), 1);
}

// Runs the server as a separate process so that it can be killed outright, then starts a second
// one on the same data. Whatever the kill interrupted has to end either done with no refund or
// failed with exactly one. The data directory is declared first so that it outlives both
// processes.
TEST(Generate, RunsInterruptedByAKillEndDoneOrRefundedOnce) {
  TempData dir;
  Json project_and_runs;
  std::vector<std::string> renders, jobs;
  {
    Program first({"--port", "0", "--data", dir.path, "--time-scale", "0.2", "--rehearse-faults"});
    int port = first.listening_port();
    ASSERT_GT(port, 0);
    httplib::Client c("127.0.0.1", port);
    auto reg = c.Post(
        "/api/register",
        Json{{"orgName", "Ostrand"}, {"nick", "owner"}, {"email", "o@x.test"}, {"password", "pw-123456789"}}.dump(),
        "application/json");
    ASSERT_TRUE(reg && reg->status == 200);
    std::string token = Json::parse(reg->body)["token"];
    {
      // Credit is added by opening the running server's database from this process. The block
      // closes that connection before the requests begin.
      db::Connection conn(dir.path + "/orvane.db");
      conn.exec("UPDATE orgs SET credit_satang = 100000000");
    }
    httplib::Headers h{{"Authorization", "Bearer " + token}};
    std::string project = Json::parse(c.Post("/api/projects", h, R"({"name":"P"})", "application/json")->body)["id"];
    auto post = [&](const std::string& kind, const Json& body) {
      auto r = c.Post("/api/projects/" + project + "/generate/" + kind, h, body.dump(), "application/json");
      // A lost or refused request gives a null value, which the is_object checks turn into a clear
      // failure.
      return r && r->status == 200 ? Json::parse(r->body) : Json();
    };
    // Two rounds give four renders and two image jobs, more than one of each kind, so the restart
    // has several runs to settle.
    for (int i = 0; i < 2; ++i) {
      Json v = post("video", with(video_body(), {{"count", 2}}));
      ASSERT_TRUE(v.is_object());
      for (const auto& r : v["renders"]) renders.push_back(r["id"]);
      Json j = post("images", with(image_body(), {{"count", 1}}));
      ASSERT_TRUE(j.is_object());
      jobs.push_back(j["job"]["id"]);
    }
    // This job goes in last so that jobs.back() finds it at the end. It is the one run whose
    // outcome is fixed in advance.
    jobs.push_back(post("images", with(image_body(), {{"prompt", "rehearse-fail x"}}))["job"]["id"]);
    // Killed while renders are part-way.
    ASSERT_TRUE(eventually(
        [&] {
          auto r = c.Get("/api/renders/" + renders[0], h);
          return r && Json::parse(r->body)["prog"].get<int>() >= 20;
        },
        20s));
    // SIGKILL gives the process no chance to save or clean up, so what the second one finds is
    // only what had already been written. A result other than zero confirms that it did not exit
    // normally.
    EXPECT_NE(first.stop(SIGKILL), 0);
  }
  // The fault flag is passed again, because the rehearsed failure may only come up after the
  // restart. The shorter time scale just makes the remaining runs finish sooner.
  Program second({"--port", "0", "--data", dir.path, "--time-scale", "0.01", "--rehearse-faults"});
  ASSERT_GT(second.listening_port(), 0);
  db::Connection conn(dir.path + "/orvane.db");
  // Settled means that no job or render is left waiting or in progress. A run the second process
  // forgot would keep this false until the timeout.
  auto settled = [&] {
    auto q = conn.query(
        "SELECT (SELECT COUNT(*) FROM image_jobs WHERE status IN ('queued', 'running')) + (SELECT COUNT(*) FROM "
        "renders WHERE status IN ('queued', 'rendering'))");
    return q.step() && q.i64(0) == 0;
  };
  ASSERT_TRUE(eventually(settled, 60s));
  // Refunds are found by the run's id in ref and a negative cost, so the original charge is not
  // counted. A result of 2 would mean both processes refunded the same run.
  auto refunds = [&](const std::string& id) {
    auto q = conn.query("SELECT COUNT(*) FROM ledger WHERE ref = ? AND cost_satang < 0", id);
    return q.step() ? q.i64(0) : -1;
  };
  for (const auto& id : renders) {
    auto q = conn.query("SELECT status FROM renders WHERE id = ?", id);
    ASSERT_TRUE(q.step());
    // The test doesn't predict which renders survive, since that depends on the moment of the
    // kill. It checks only that the refund count matches the final status.
    EXPECT_EQ(refunds(id), q.text(0) == "done" ? 0 : 1) << id << " " << q.text(0);
  }
  for (const auto& id : jobs) {
    auto q = conn.query("SELECT status FROM image_jobs WHERE id = ?", id);
    ASSERT_TRUE(q.step());
    EXPECT_EQ(refunds(id), q.text(0) == "done" ? 0 : 1) << id << " " << q.text(0);
  }
  auto q = conn.query("SELECT status FROM image_jobs WHERE id = ?", jobs.back());
  ASSERT_TRUE(q.step());
  // Whether it failed before the kill or after the restart, this run must end as failed; the loop
  // above has already required its single refund.
  EXPECT_EQ(q.text(0), "failed");
  EXPECT_EQ(second.stop(SIGTERM), 0);
}

}  // namespace
}  // namespace orv::test
