// Video reference clearance over HTTP: the eligibility state machine as the
// rehearsal provider plays it, the synthetic answer, and the real-person
// refusal of a video request that charges and creates nothing.
#include <gtest/gtest.h>

#include "db/library.hpp"
#include "harness.hpp"
#include "runs/registration.hpp"
#include "stream_reader.hpp"
#include "util/clock.hpp"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// Drives video reference clearance through a real test server: pictures go straight into the
// database, while answers, eligibility and video requests go over HTTP. ClearStudio owns the
// server, one organisation with its manager and one project, and the tests share nothing beyond
// that helper. A picture moves from asking to checking to active or failed, and its stored bp is
// read back through the project to confirm each step. Registrations end by moving the service's
// clock, or by waiting in real time where the clock itself is under test. Members are built in
// declaration order, so the server must stay first.
struct ClearStudio {
  TestServer s;
  Account owner;
  std::string org;
  Account mali;
  std::string project;

  explicit ClearStudio(double scale)
      : s([&] {
          Config c;
          c.time_scale = scale;
          return c;
        }()),
        owner(s.register_owner()),
        org(s.add_org("Lumen Pictures", 100000)),
        mali(s.add_user(org, "mali", "manager")) {
    project = s.post("/api/projects", {{"name", "Night Market"}}, mali.token).body["id"];
  }

  // A picture of the project: generated (with a model) or uploaded.
  std::string picture(const std::string& name, bool generated, std::optional<std::string> bp = std::nullopt) {
    // Writes the row without an upload or a generation, so nothing is charged and no image needs
    // to exist behind the URL. The model entry in meta is what sets a generated picture apart from
    // an upload.
    auto conn = s.service().context().db.acquire();
    db::NewAsset a;
    a.project_id = project;
    a.cat = "characters";
    a.name = name;
    a.url = a.file = "/media/none.jpg";
    a.meta = {{"kind", "image"}, {"created", iso_utc(0)}};
    if (generated) a.meta["model"] = "Seedream 5";
    a.bp = bp;
    return db::add_asset(*conn, a);
  }
  // An empty token means mali. The status is checked here, so callers that expect a refusal must
  // post to the route themselves.
  Json elig(const std::string& id, const std::string& token = "") {
    Reply r = s.post("/api/assets/" + id + "/eligibility", Json::object(), token.empty() ? mali.token : token);
    EXPECT_EQ(r.status, 200) << r.text;
    return r.body;
  }
  // Takes any JSON value rather than a bool, so that wrong types can be sent too, and returns the
  // bare status so that refusals can be compared.
  int synthetic(const std::string& id, const Json& yes, const std::string& token = "") {
    return s.post("/api/assets/" + id + "/synthetic", {{"synthetic", yes}}, token.empty() ? mali.token : token).status;
  }
  // Gives an empty string for a listed picture whose bp is not a string, and "?" for one the
  // project does not list, so a lost picture cannot pass for one without clearance.
  std::string bp(const std::string& id) {
    Reply r = s.get("/api/projects/" + project, mali.token);
    if (r.status != 200) ADD_FAILURE() << r.text;
    for (const auto& a : r.body["assets"])
      if (a["id"] == id) return a["bp"].is_string() ? a["bp"].get<std::string>() : "";
    return "?";
  }
  // The extra second puts the clock past the due time rather than exactly on it.
  void pass_registration() { s.service().context().clock.advance(runs::kRegistration + 1s); }
  Reply video(const Json& refs) {
    return s.post(
        "/api/projects/" + project + "/generate/video",
        {{"prompt", "a slow dolly in on the market"}, {"duration", 4}, {"resolution", "480p"}, {"refIds", refs}},
        mali.token);
  }
  // The table name is joined into the SQL because a name cannot be a bound parameter; callers pass
  // literals.
  int64_t count(const char* table) {
    auto conn = s.service().context().db.acquire();
    auto q = conn->query(std::string("SELECT COUNT(*) FROM ") + table);
    return q.step() ? q.i64(0) : -1;
  }
};

// Each row: the picture, what the person answers first (null: nothing), and
// the statuses eligibility answers before and after the registration's time
// has passed, with the `bp` left behind.
TEST(Clearance, EligibilityFollowsTheRegistration) {
  ClearStudio st(1);  // registrations take 6 s; the test moves the service's clock instead
  struct Row {
    std::string name;
    bool generated;
    std::optional<std::string> bp;
    Json answer;
    std::string first, then, bp_after;
  };
  const std::vector<Row> rows = {
      {"Dara", true, std::nullopt, nullptr, "checking", "active", "active"},
      {"Cleared", false, "active", nullptr, "active", "active", "active"},
      {"Resuming", false, "processing", nullptr, "checking", "active", "active"},
      {"Upload", false, std::nullopt, nullptr, "ask", "ask", ""},
      {"Upload said no", false, std::nullopt, false, "failed", "failed", ""},
      {"Upload said yes", false, std::nullopt, true, "checking", "active", "active"},
      {"Famous actor", true, std::nullopt, nullptr, "blocked", "blocked", ""},
      {"Famous upload", false, std::nullopt, true, "blocked", "blocked", ""},
      {"Reject me", true, std::nullopt, nullptr, "checking", "failed", "failed"},
      {"Upload to reject", false, std::nullopt, true, "checking", "failed", "failed"},
  };
  std::vector<std::string> ids;
  for (const Row& r : rows) {
    std::string id = st.picture(r.name, r.generated, r.bp);
    // A bp of "processing" alone carries no due time, so the registration is begun here, due 6000
    // ms ahead on the service's clock. That is inside the later jump, so this row ends with the
    // others.
    if (r.bp == "processing") {
      auto conn = st.s.service().context().db.acquire();
      runs::begin_registration(*conn, id, st.s.service().context().clock.now_ms() + 6000);
    }
    // Tests for null and not for truth, because false is an answer of its own: "Upload said no"
    // must reach the service to become failed.
    if (!r.answer.is_null()) {
      EXPECT_EQ(st.synthetic(id, r.answer), 200);
    }
    ids.push_back(id);
  }
  // Everything in this pass happens before the clock moves. For an unanswered generated picture
  // such as Dara, this first question is what starts the registration.
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    Json first = st.elig(ids[i]);
    EXPECT_EQ(first["status"], rows[i].first);
    if (first["status"] == "blocked") {
      EXPECT_NE(first["why"].get<std::string>().find("famous faces cannot be registered"), std::string::npos);
    }
    if (rows[i].first == "checking") {
      EXPECT_EQ(st.bp(ids[i]), "processing");
      EXPECT_EQ(st.elig(ids[i])["status"], "checking") << "asking again before it is due changes nothing";
    }
  }
  // One jump serves every row, since all the registrations were begun before it.
  st.pass_registration();
  // Rows that never registered must answer as before: an unanswered upload still says ask, and
  // "Upload said no" still says failed while its bp stays empty.
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(st.elig(ids[i])["status"], rows[i].then);
    EXPECT_EQ(st.bp(ids[i]), rows[i].bp_after);
  }
}

// Runs at a scale of 0.01 and waits in real time, leaving the clock alone. The polling reads the
// project and does not ask for eligibility, so a question cannot be what finishes the
// registration.
TEST(Clearance, ARegistrationEndsOnItsOwnWithANotice) {
  ClearStudio st(0.01);
  Reader events(st.s, st.mali.token);
  // The stream must be open before the answer is posted, or the first notice could go out with
  // nobody listening.
  ASSERT_TRUE(eventually([&] { return events.status() == 200; }));
  std::string id = st.picture("Dara", false);
  EXPECT_EQ(st.synthetic(id, true), 200);
  // Nobody asks again: the registration still ends and says so.
  ASSERT_TRUE(eventually([&] { return st.bp(id) == "active"; }));
  ASSERT_TRUE(eventually([&] { return events.notices().size() >= 2; }));
  for (const auto& n : events.notices()) EXPECT_EQ(n["type"], "project");
}

TEST(Clearance, RefusesBadAnswersAndOtherOrganisations) {
  ClearStudio st(1);
  std::string id = st.picture("Dara", false);
  // The string, the number and the null show that the answer must be a JSON boolean; the empty
  // object after the loop covers a missing field.
  for (const Json& v : {Json("yes"), Json(1), Json(nullptr)}) {
    SCOPED_TRACE(v.dump());
    EXPECT_EQ(st.synthetic(id, v), 400);
  }
  EXPECT_EQ(st.s.post("/api/assets/" + id + "/synthetic", Json::object(), st.mali.token).status, 400);
  std::string other = st.s.add_org("Harbour Games", 1000);
  Account tao = st.s.add_user(other, "tao", "manager");
  // The other organisation gets 404 and not 403, so the reply does not tell it that the picture
  // exists.
  EXPECT_EQ(st.s.post("/api/assets/" + id + "/eligibility", Json::object(), tao.token).status, 404);
  EXPECT_EQ(st.synthetic(id, true, tao.token), 404);
  EXPECT_EQ(st.bp(id), "") << "the other organisation's answer changed nothing";
  // Still asking also shows that none of the refused answers above was recorded.
  EXPECT_EQ(st.elig(id)["status"], "ask");
}

TEST(Clearance, AVideoWithAnUnclearedPersonIsRefusedBeforeAnythingIsCharged) {
  ClearStudio st(1);
  std::string person = st.picture("Person on the pier", true);
  std::string upload = st.picture("PERSON upload", false);
  std::string plain = st.picture("Lantern", false);
  std::string scene = st.s.post("/api/projects/" + st.project + "/entities",
                                {{"category", "scenes"}, {"name", "Person walks"}}, st.mali.token)
                          .body["id"];
  std::string render;
  {
    // The finished render is inserted directly, tied to the scene through eid, so no video has to
    // be generated or paid for to get one.
    auto conn = st.s.service().context().db.acquire();
    db::NewRender r;
    r.project_id = st.project;
    r.name = "Person walks";
    r.status = "done";
    r.url = "/media/none.jpg";
    r.eid = scene;
    r.created = iso_utc(0);
    render = db::add_render(*conn, r);
  }
  // Taken after the insert above, so the later comparison allows for the seeded render instead of
  // expecting zero.
  const int64_t renders = st.count("renders");
  struct Case {
    Json refs;
    std::string asset, kind;
  };
  // The first case puts the harmless Lantern ahead of the person, so the reply has to name the
  // offending reference and not simply the first. A render's id also comes back under assetId, and
  // kind tells the two apart.
  for (const Case& c : std::vector<Case>{{Json::array({plain, person}), person, "asset"},
                                         {Json::array({upload}), upload, "asset"},
                                         {Json::array({render}), render, "render"}}) {
    SCOPED_TRACE(c.refs.dump());
    Reply r = st.video(c.refs);
    EXPECT_EQ(r.status, 422) << r.text;
    EXPECT_TRUE(r.body["error"].is_string());
    EXPECT_EQ(r.body["realPerson"], (Json{{"assetId", c.asset}, {"kind", c.kind}}));
  }
  EXPECT_EQ(st.count("renders"), renders);
  EXPECT_EQ(st.count("ledger"), 0);

  // Once cleared, the same reference goes through.
  EXPECT_EQ(st.elig(person)["status"], "checking");
  // The question before this line begins the registration; without it the jump would have nothing
  // to complete and the video would be refused again.
  st.pass_registration();
  EXPECT_EQ(st.elig(person)["status"], "active");
  Reply ok = st.video(Json::array({plain, person}));
  EXPECT_EQ(ok.status, 200) << ok.text;
}

}  // namespace
}  // namespace orv::test
