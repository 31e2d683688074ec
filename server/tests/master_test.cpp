// The platform owner's console: the overview, organisation invites, grants,
// provider keys at rest, users' e-mail and reset links, and the tester
// wait-list with its public form.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "harness.hpp"
#include "money/key_store.hpp"
#include "stream_reader.hpp"

namespace orv::test {
namespace {

// Drives the platform owner's endpoints over HTTP and reads the effects back through other
// people's sessions, the event stream, the database or the files on disk. Each test builds its own
// console: a fresh service with the owner's organisation and a second one, Lumen, which has a
// manager and a member. The members are initialised in the order they are declared, and later ones
// use the ids of earlier ones, so that order must stay. Most tests pair the accepted request with
// refused ones, telling bad input (400) from an unknown target (404).
struct Console {
  TestServer s;
  Account owner = s.register_owner("Ostrand Films", "owner");
  Account mali = s.add_user(owner.org_id, "mali", "manager");
  std::string lumen = s.add_org("Lumen", 1000);
  Account dao = s.add_user(lumen, "dao", "manager");
  Account kit = s.add_user(lumen, "kit", "member");

  // TestServer has no shorthand for PUT, so this goes through send(), which takes any method.
  Reply put(const std::string& path, const Json& body, const std::string& token) {
    return s.send("PUT", path, token, body.dump());
  }
};

TEST(Master, OverviewListsEveryOrganisationWithItsUsersAndTheDisk) {
  Console t;
  Reply r = t.s.get("/api/master/overview", t.owner.token);
  ASSERT_EQ(r.status, 200) << r.text;
  const Json& orgs = r.body["orgs"];
  // Stops here if the count is wrong, since the lines below index into the list. The owner's own
  // organisation is expected first and is the one marked "self".
  ASSERT_EQ(orgs.size(), 2u);
  EXPECT_EQ(orgs[0]["name"], "Ostrand Films");
  EXPECT_EQ(orgs[0]["self"], true);
  EXPECT_EQ(orgs[1]["name"], "Lumen");
  EXPECT_EQ(orgs[1]["self"], false);
  // The credit that Console gave Lumen when it added the organisation.
  EXPECT_EQ(orgs[1]["balanceTHB"], 1000);
  ASSERT_EQ(orgs[1]["users"].size(), 2u);
  EXPECT_EQ(orgs[1]["users"][0]["nick"], "dao");
  for (const char* f : {"id", "role", "status", "email", "spentTHB", "capTHB"})
    EXPECT_TRUE(orgs[1]["users"][0].contains(f)) << f;
  const Json& disk = r.body["disk"];
  EXPECT_GT(disk["totalGB"].get<double>(), 0);
  // The figures depend on the machine running the test, so only their relation is checked and no
  // fixed sizes.
  EXPECT_LE(disk["freeGB"].get<double>(), disk["totalGB"].get<double>());
  EXPECT_GE(disk["mediaGB"].get<double>(), 0);
}

TEST(Master, OrganisationInvitesWorkOnceAndRevokingDisablesThem) {
  Console t;
  std::string used = t.s.post("/api/master/org-invites", {{"note", ""}}, t.owner.token).body["token"];
  // Two invites, so that one can be used and the other revoked while still open.
  std::string pending = t.s.post("/api/master/org-invites", {{"note", ""}}, t.owner.token).body["token"];
  Json found = {{"orgName", "Harbour"}, {"nick", "hana"}, {"email", "hana@x.test"}, {"password", "harbour-pass"}};
  ASSERT_EQ(t.s.post("/api/org-invites/" + used, found, "").status, 200);
  // A new nick and e-mail make sure that the 410 comes from the spent invite and not from a clash
  // with the person just registered.
  found["nick"] = "hana2";
  found["email"] = "hana2@x.test";
  EXPECT_EQ(t.s.post("/api/org-invites/" + used, found, "").status, 410) << "single use";

  Json list = t.s.get("/api/master/org-invites", t.owner.token).body;
  ASSERT_EQ(list.size(), 2u);
  for (const Json& inv : list) {
    EXPECT_EQ(inv["link"], t.s.origin() + "/neworg/" + inv["token"].get<std::string>());
    bool is_used = inv["token"] == used;
    EXPECT_EQ(inv["used"], is_used);
    // value() falls back to "" when the key is absent, so an open invite may leave orgName out or
    // send it empty.
    EXPECT_EQ(inv.value("orgName", ""), is_used ? "Harbour" : "");
  }

  EXPECT_EQ(t.s.del("/api/master/org-invites/" + used, t.owner.token).status, 404) << "a used invite is not revoked";
  ASSERT_EQ(t.s.del("/api/master/org-invites/" + pending, t.owner.token).status, 200);
  // Revoking must close both ways in: the page behind the link and the form post.
  EXPECT_EQ(t.s.get("/neworg/" + pending).status, 410);
  EXPECT_EQ(t.s.post("/api/org-invites/" + pending, found, "").status, 410);
  // The revoked invite leaves the list while the used one stays, so two become one. Revoking it
  // again then finds nothing and answers 404.
  EXPECT_EQ(t.s.get("/api/master/org-invites", t.owner.token).body.size(), 1u);
  EXPECT_EQ(t.s.del("/api/master/org-invites/" + pending, t.owner.token).status, 404);
}

TEST(Master, GrantsCreditOneOrganisationAndTellOnlyIt) {
  Console t;
  // Zero, a negative amount, a number sent as text, no amount at all and an absurdly large one.
  for (const Json& bad :
       {Json{{"thb", 0}}, Json{{"thb", -5}}, Json{{"thb", "10"}}, Json::object(), Json{{"thb", 1e12}}}) {
    Reply r = t.s.post("/api/master/orgs/" + t.lumen + "/credits", bad, t.owner.token);
    EXPECT_EQ(r.status, 400) << bad.dump();
    EXPECT_TRUE(r.body["error"].is_string());
  }
  EXPECT_EQ(t.s.post("/api/master/orgs/nope/credits", {{"thb", 5}}, t.owner.token).status, 404);

  Reader lumen_member(t.s, t.kit.token), own_member(t.s, t.mali.token);
  // Both streams must be open before the grant is made, or a notice could go out before its reader
  // is listening. The loop takes pointers so that it waits on these two readers and not on copies.
  for (Reader* r : {&lumen_member, &own_member}) ASSERT_TRUE(r->wait_for(": connected"));
  ASSERT_EQ(t.s.post("/api/master/orgs/" + t.lumen + "/credits", {{"thb", 250.5}}, t.owner.token).status, 200);
  EXPECT_TRUE(lumen_member.wait_for("\"credits\""));
  // 1000 from the start plus 250.5 makes 1250.5.
  EXPECT_EQ(t.s.get("/api/me", t.dao.token).body["org"]["balanceTHB"], 1250.5);
  Json history = t.s.get("/api/org/credits/history", t.dao.token).body;
  // One entry only: the refused grants above left no trace, and neither did the opening credit.
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["kind"], "grant");
  EXPECT_EQ(history[0]["thb"], 250.5);
  // The owner's own organisation hears nothing of it: a later notice of its
  // own arrives first-in-line.
  ASSERT_EQ(t.s.post("/api/master/orgs/" + t.owner.org_id + "/credits", {{"thb", 1}}, t.owner.token).status, 200);
  ASSERT_TRUE(own_member.wait_for("\"credits\""));
  // The notice just received was caused by the owner's own grant. Had Lumen's earlier grant
  // reached this reader as well, there would be two.
  ASSERT_EQ(own_member.notices().size(), 1u);
}

TEST(Master, ProviderKeysAreSealedAtRestAndOnlyEverAnsweredMasked) {
  Console t;
  const std::string key = "sk-live-ABCDEFGH12345678";
  EXPECT_EQ(t.put("/api/platform/keys/openai", {{"key", "short"}}, t.owner.token).status, 400);
  EXPECT_EQ(t.put("/api/platform/keys/nobody", {{"key", key}}, t.owner.token).status, 404);
  Reply put = t.put("/api/platform/keys/openai", {{"key", key}}, t.owner.token);
  ASSERT_EQ(put.status, 200) << put.text;
  // The answer to the request that stores the key must not echo it either.
  EXPECT_EQ(put.text.find(key), std::string::npos);

  Json keys = t.s.get("/api/me", t.owner.token).body["org"]["keys"];
  // The mask keeps the first four and the last four characters, here "sk-l" and "5678". The extra
  // parentheses stop the macro from splitting the braces at their commas.
  EXPECT_EQ(keys["openai"], (Json{{"connected", true}, {"masked", "sk-l••••5678"}}));
  EXPECT_EQ(t.s.get("/api/me", t.dao.token).body["org"]["keys"]["openai"]["masked"], "sk-l••••5678");
  // A plain member learns that a key is connected but gets an empty mask, while the manager above
  // sees the masked form.
  EXPECT_EQ(t.s.get("/api/me", t.kit.token).body["org"]["keys"]["openai"], (Json{{"connected", true}, {"masked", ""}}));

  // The database holds no clear key; the secret file is the owner's alone and opens it.
  const std::string& dir = t.s.service().config().data_dir;
  {
    auto conn = t.s.service().context().db.acquire();
    auto q = conn->query("SELECT secret FROM platform_keys WHERE provider = 'openai'");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.text(0).find("ABCDEFGH"), std::string::npos);
    EXPECT_EQ(money::open_key(*conn, dir, "openai"), key);
    // A provider without a stored key gives an empty result, not an error.
    EXPECT_EQ(money::open_key(*conn, dir, "gemini"), std::nullopt);
  }
  // The word struct is needed because stat is also the name of the function called on the next
  // line.
  struct stat st {};
  ASSERT_EQ(::stat((std::filesystem::path(dir) / "platform-keys.secret").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream db_file(std::filesystem::path(dir) / "orvane.db", std::ios::binary);
  // Searches the raw database file, which also covers places that the query on one column above
  // would not show.
  std::string bytes((std::istreambuf_iterator<char>(db_file)), {});
  EXPECT_EQ(bytes.find("ABCDEFGH12345678"), std::string::npos);

  ASSERT_EQ(t.s.del("/api/platform/keys/openai", t.owner.token).status, 200);
  EXPECT_EQ(t.s.get("/api/me", t.owner.token).body["org"]["keys"]["openai"],
            (Json{{"connected", false}, {"masked", ""}}));
}

TEST(Master, UsersEmailAndResetLinks) {
  Console t;
  ASSERT_EQ(t.put("/api/master/users/" + t.kit.user_id + "/email", {{"email", "kit@new.test"}}, t.owner.token).status,
            200);
  // Read through the user's own session, which shows that the change reached the account and that
  // the token issued before it still works.
  EXPECT_EQ(t.s.get("/api/me", t.kit.token).body["user"]["email"], "kit@new.test");
  Reply taken = t.put("/api/master/users/" + t.dao.user_id + "/email", {{"email", "kit@new.test"}}, t.owner.token);
  // The address was given to kit a moment ago, so dao cannot take it too.
  EXPECT_EQ(taken.status, 409);
  EXPECT_EQ(t.put("/api/master/users/" + t.dao.user_id + "/email", {{"email", "not-mail"}}, t.owner.token).status, 400);
  EXPECT_EQ(t.put("/api/master/users/nobody/email", {{"email", "x@x.test"}}, t.owner.token).status, 404);

  Reply link = t.s.post("/api/master/users/" + t.dao.user_id + "/reset-link", Json::object(), t.owner.token);
  ASSERT_EQ(link.status, 200);
  EXPECT_EQ(link.body["nick"], "dao");
  std::string url = link.body["link"];
  // rfind with position 0 matches only at the start, so this is a prefix test. It also makes the
  // cut on the next line sound, where the origin is removed because get() expects a path.
  ASSERT_EQ(url.rfind(t.s.origin() + "/reset/", 0), 0u);
  EXPECT_EQ(t.s.get(url.substr(t.s.origin().size())).status, 200);
  EXPECT_EQ(t.s.post("/api/master/users/nobody/reset-link", Json::object(), t.owner.token).status, 404);
}

TEST(Master, TheWaitListTakesFormsAsTextWithinLimits) {
  Console t;
  // Posts the public form without signing in and answers the status, or 0 when the request failed
  // in transport. The company holds markup on purpose, for the check on stored text below.
  auto form = [&](const std::string& name, const std::string& intention) {
    httplib::Params p = {{"name", name},           {"email", "a@x.test"}, {"phone", ""},
                         {"company", "<i>Co</i>"}, {"ctype", "studio"},   {"intention", intention}};
    auto res = t.s.client().Post("/apply", p);
    return res ? res->status : 0;
  };
  EXPECT_EQ(form("<script>alert(1)</script>", "Films & \"more\""), 200);
  EXPECT_EQ(form("", "x"), 400);
  EXPECT_EQ(form("Long", std::string(2001, 'x')), 400);
  Json list = t.s.get("/api/applicants", t.owner.token).body;
  // Of the three posts only the first was accepted, so an empty name and an overlong intention
  // must leave no entry behind.
  ASSERT_EQ(list.size(), 1u);
  // The text comes back exactly as it was typed, without escaping. Whatever displays it as HTML
  // has to escape it there.
  EXPECT_EQ(list[0]["name"], "<script>alert(1)</script>");
  EXPECT_EQ(list[0]["company"], "<i>Co</i>");
  EXPECT_EQ(list[0]["intention"], "Films & \"more\"");
  EXPECT_EQ(list[0]["status"], "waiting");
  // The form sent an empty phone, and the answer leaves the field out instead of giving "".
  EXPECT_FALSE(list[0].contains("phone"));

  std::string id = list[0]["id"];
  // An unknown status on a real applicant is 400, and a valid status on an unknown applicant is
  // 404.
  EXPECT_EQ(t.s.patch("/api/applicants/" + id, {{"status", "gone"}}, t.owner.token).status, 400);
  EXPECT_EQ(t.s.patch("/api/applicants/nobody", {{"status", "invited"}}, t.owner.token).status, 404);
  ASSERT_EQ(t.s.patch("/api/applicants/" + id, {{"status", "invited"}}, t.owner.token).status, 200);
  EXPECT_EQ(t.s.get("/api/applicants", t.owner.token).body[0]["status"], "invited");

  // The page shows the form; one address is slowed down after a few tries.
  EXPECT_NE(t.s.get("/apply").text.find("<form method=\"post\" action=\"/apply\">"), std::string::npos);
  int refused = 0;
  // These forms are valid, so a 429 can come only from the limit on tries. The three posts above
  // came from the same address, and the exact threshold is left open. This stays last because
  // later posts could be refused.
  for (int i = 0; i < 6; ++i) refused += form("N", "x") == 429 ? 1 : 0;
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace orv::test
