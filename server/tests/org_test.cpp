// The organisation's members, invites, reset links and the joining pages.
#include <gtest/gtest.h>

#include "db/ledger.hpp"
#include "harness.hpp"
#include "util/clock.hpp"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// Follows a person's membership through the API and the HTML pages: invited, joined or linked,
// given a cap, reset and removed. Each test builds its own server with an owner, one organisation,
// its only manager and one member, initialised in declaration order because each step uses the one
// before. The helpers invite as the manager, read a row of the member list, write spending
// straight to the ledger and post page forms. Tests about expiry and months move the service's
// clock instead of waiting, and stored state is read from the database where the API no longer
// shows it.
struct Studio {
  TestServer s;
  Account owner = s.register_owner("Ostrand Films", "owner");
  std::string org = s.add_org("Lumen Works");
  Account boss = s.add_user(org, "mali", "manager");
  Account member = s.add_user(org, "niran", "member");

  // Reads the list as the holder of the given token, since the answer depends on who asks: a
  // manager sees invite tokens that a member gets as null.
  Json member_row(const std::string& nick, const std::string& token) {
    Reply r = s.get("/api/org", token);
    for (const auto& m : r.body["members"])
      if (m["nick"] == nick) return m;
    // A JSON null stands for "not in the list", which the removal test checks for.
    return nullptr;
  }
  std::string invite(const std::string& nick, const std::string& role = "member", double cap = 150) {
    Reply r = s.post("/api/org/members", {{"nick", nick}, {"role", role}, {"capTHB", cap}}, boss.token);
    // EXPECT and not ASSERT, because ASSERT can only be used in functions returning void. After a
    // failure the default below lets the test go on with an empty token.
    EXPECT_EQ(r.status, 200) << r.text;
    return r.body.value("inviteToken", "");
  }
  // Records spending without a render. The amount is in satang, so 5000 is 50 baht, and the row is
  // dated by the service's clock so that advancing it moves later rows.
  void spend(const std::string& user_id, int64_t satang) {
    auto conn = s.service().context().db.acquire();
    db::LedgerEntry e;
    e.org_id = org;
    e.user_id = user_id;
    e.provider = "gemini";
    e.category = "stills";
    e.action = "image";
    e.cost_satang = satang;
    e.ts_ms = s.service().clock().now_ms();
    db::add_ledger_entry(*conn, e);
  }
  // Posts a form the way a browser does: the page first, then the post
  // with the page's one-time token.
  httplib::Result form(const std::string& path, const std::string& body) {
    auto page = s.client().Get(path);
    // A page that cannot be fetched gives an empty token and the post is still sent, so the caller
    // judges the server's answer to it.
    std::string token = page ? page_form_token(page->body) : "";
    return s.client().Post(path, body + "&pt=" + token, "application/x-www-form-urlencoded");
  }
};

TEST(Org, InviteTokensAndKeysOnlyReachManagers) {
  Studio st;
  std::string token = st.invite("kasem");
  // Base64 carries six bits a character, and 256 / 6 = 42.67, so 43 characters are needed without
  // padding.
  ASSERT_GE(token.size(), 43u);  // 256 bits of URL-safe Base64
  // The token is one segment of the invite's path; a slash would split it.
  EXPECT_EQ(token.find('/'), std::string::npos);
  EXPECT_EQ(st.member_row("kasem", st.boss.token)["inviteToken"], token);
  EXPECT_EQ(st.member_row("kasem", st.boss.token)["status"], "invited");
  EXPECT_TRUE(st.member_row("kasem", st.member.token)["inviteToken"].is_null());
  // For members the whole keys section is left out, not just emptied.
  EXPECT_FALSE(st.s.get("/api/org", st.member.token).body["org"].contains("keys"));
  EXPECT_TRUE(st.s.get("/api/org", st.boss.token).body["org"].contains("keys"));

  // Usernames are unique across the platform, invited ones included.
  for (const char* taken : {"kasem", "niran", "owner"}) {
    EXPECT_EQ(st.s.post("/api/org/members", {{"nick", taken}, {"role", "member"}, {"capTHB", 0}}, st.boss.token).status,
              409)
        << taken;
  }
  // An unknown role, a negative cap, a cap sent as text, a username with a space and a missing
  // username. "ok-name" is not taken, so the 400s cannot come from a clash of names.
  for (const Json& body : {Json{{"nick", "ok-name"}, {"role", "boss"}, {"capTHB", 1}},
                           Json{{"nick", "ok-name"}, {"role", "member"}, {"capTHB", -1}},
                           Json{{"nick", "ok-name"}, {"role", "member"}, {"capTHB", "150"}},
                           Json{{"nick", "a b"}, {"role", "member"}, {"capTHB", 1}}, Json{{"role", "member"}}}) {
    Reply r = st.s.post("/api/org/members", body, st.boss.token);
    EXPECT_EQ(r.status, 400) << body.dump();
    EXPECT_TRUE(r.body["error"].is_string());
  }
}

TEST(Org, InviteLifecycle) {
  Studio st;
  std::string token = st.invite("kasem", "member", 80);

  // Accepting creates the person, activates the record and signs in.
  Reply joined = st.s.post("/api/invite/" + token, {{"email", "kasem@example.test"}, {"password", "kasem-pass"}});
  ASSERT_EQ(joined.status, 200) << joined.text;
  // Accepting already answers with a session token, so the new member needs no separate sign-in.
  Reply me = st.s.get("/api/me", joined.body["token"]);
  EXPECT_EQ(me.body["user"]["nick"], "kasem");
  // The cap chosen in the invite carries over to the active member.
  EXPECT_EQ(me.body["user"]["capTHB"], 80);
  EXPECT_EQ(me.body["org"]["id"], st.org);
  Json row = st.member_row("kasem", st.boss.token);
  EXPECT_EQ(row["status"], "active");
  EXPECT_TRUE(row["inviteToken"].is_null());
  EXPECT_EQ(row["email"], "kasem@example.test");
  EXPECT_FALSE(st.s.sign_in("kasem@example.test", "kasem-pass").empty());

  // Single use.
  EXPECT_EQ(st.s.post("/api/invite/" + token, {{"password", "another-pass"}}).status, 410);
  EXPECT_EQ(st.s.post("/api/invite/unknown-token", {{"password", "another-pass"}}).status, 404);

  // Seven days, then gone.
  std::string later = st.invite("ploy");
  // One minute past the seven days. The manager's session has to outlast this jump, as it is used
  // again below.
  st.s.service().clock().advance(7 * 24h + 1min);
  EXPECT_EQ(st.s.post("/api/invite/" + later, {{"password", "ploy-pass1"}}).status, 410);
  // An expired token is no longer listed, even for the manager who issued it.
  EXPECT_TRUE(st.member_row("ploy", st.boss.token)["inviteToken"].is_null());

  // Form checks answer 400 and leave the invite usable.
  std::string fresh = st.invite("dara");
  EXPECT_EQ(st.s.post("/api/invite/" + fresh, {{"password", "short"}}).status, 400);
  // An address whose domain has no dot is refused, while the next line leaves the e-mail out
  // altogether and succeeds.
  EXPECT_EQ(st.s.post("/api/invite/" + fresh, {{"email", "dara@nodot"}, {"password", "dara-pass1"}}).status, 400);
  EXPECT_EQ(st.s.post("/api/invite/" + fresh, {{"password", "dara-pass1"}}).status, 200);
}

TEST(Org, ExistingAccountsJoinWithTheirSignIn) {
  Studio st;
  std::string other_org = st.s.add_org("Northwind");
  Account dao = st.s.add_user(other_org, "dao", "member");
  std::string token = st.invite("dao-invited");

  // The e-mail of an existing account: the have-account code, nothing used up.
  Reply r = st.s.post("/api/invite/" + token, {{"email", "DAO@example.test"}, {"password", "whatever-pass"}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body["code"], "have-account");
  EXPECT_EQ(st.member_row("dao-invited", st.boss.token)["status"], "invited");

  // A wrong password does not use up the invite; the same token links successfully just below.
  EXPECT_EQ(st.s.post("/api/invite/" + token + "/link", {{"login", "dao"}, {"password", "wrong-password"}}).status,
            401);
  Reply linked = st.s.post("/api/invite/" + token + "/link", {{"login", "dao"}, {"password", dao.password}});
  ASSERT_EQ(linked.status, 200) << linked.text;
  // The joined record takes the person's own username; one sign-in now
  // reaches both organisations.
  Reply me = st.s.get("/api/me", linked.body["token"]);
  EXPECT_EQ(me.body["user"]["nick"], "dao");
  EXPECT_EQ(me.body["org"]["id"], st.org);
  // The old membership and the new one hang on the same person, so both are listed.
  EXPECT_EQ(me.body["user"]["orgs"].size(), 2u);
  // Linking uses the invite up just as accepting does.
  EXPECT_EQ(st.s.post("/api/invite/" + token + "/link", {{"login", "dao"}, {"password", dao.password}}).status, 410);

  // Someone already in the organisation cannot take a second seat.
  std::string second = st.invite("niran-again");
  EXPECT_EQ(st.s.post("/api/invite/" + second + "/link", {{"login", "niran"}, {"password", st.member.password}}).status,
            409);
}

TEST(Org, OrganisationInviteFoundsAnOrganisationOnce) {
  Studio st;
  {
    auto conn = st.s.service().context().db.acquire();
    conn->exec("INSERT INTO org_invites (token, created) VALUES ('org-token-1', ?)", iso_utc(0));
  }
  Json form = {{"orgName", "Kite Studio"}, {"nick", "kite"}, {"email", "kite@example.test"}, {"password", "kite-pass"}};
  // Each bad form is a copy with one field changed, so the refusal points at that field. Neither
  // refusal uses up the invite, since the full form succeeds afterwards.
  Json bad = form;
  bad["orgName"] = "K";
  EXPECT_EQ(st.s.post("/api/org-invites/org-token-1", bad).status, 400);
  bad = form;
  // Taken in Lumen Works, which shows that the username check reaches across organisations.
  bad["nick"] = "mali";
  EXPECT_EQ(st.s.post("/api/org-invites/org-token-1", bad).status, 409);

  Reply r = st.s.post("/api/org-invites/org-token-1", form);
  ASSERT_EQ(r.status, 200) << r.text;
  Reply me = st.s.get("/api/me", r.body["token"]);
  EXPECT_EQ(me.body["org"]["name"], "Kite Studio");
  EXPECT_EQ(me.body["org"]["balanceTHB"], 0);
  EXPECT_DOUBLE_EQ(me.body["org"]["markup"].get<double>(), 1.10);
  EXPECT_EQ(me.body["user"]["role"], "manager");
  // A fresh username and e-mail, so nothing but the used invite can explain the 410.
  form["nick"] = "kite2";
  form["email"] = "kite2@example.test";
  EXPECT_EQ(st.s.post("/api/org-invites/org-token-1", form).status, 410);
  auto conn = st.s.service().context().db.acquire();
  // The spent invite is kept, marked as used and carrying the name of the organisation it founded.
  auto q = conn->query("SELECT used, org_name FROM org_invites WHERE token = 'org-token-1'");
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.i64(0), 1);
  EXPECT_EQ(q.text(1), "Kite Studio");
}

TEST(Org, TheLastManagerStays) {
  Studio st;
  std::string mali = st.boss.user_id;
  // Both ways of losing the only manager are refused, demotion here and removal below, even when
  // managers do it to themselves.
  EXPECT_EQ(st.s.patch("/api/org/members/" + mali, {{"role", "member"}}, st.boss.token).status, 409);
  Reply r = st.s.del("/api/org/members/" + mali, st.boss.token);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body["error"], "An organisation needs at least one manager");
  // An invited manager does not count.
  st.invite("pending-boss", "manager");
  EXPECT_EQ(st.s.patch("/api/org/members/" + mali, {{"role", "member"}}, st.boss.token).status, 409);
  // With a second active manager the first may step down.
  EXPECT_EQ(st.s.patch("/api/org/members/" + st.member.user_id, {{"role", "manager"}}, st.boss.token).status, 200);
  EXPECT_EQ(st.s.patch("/api/org/members/" + mali, {{"role", "member"}}, st.boss.token).status, 200);
  // The session was opened while mali was a manager, yet it reports the new role: the role comes
  // from the current record, not from the token.
  EXPECT_EQ(st.s.get("/api/me", st.boss.token).body["user"]["role"], "member");
  // niran is now the only manager, so the same rule protects this account. The token dates from
  // before the promotion and works with manager rights.
  EXPECT_EQ(st.s.patch("/api/org/members/" + st.member.user_id, {{"role", "member"}}, st.member.token).status, 409);

  // One field per call, each checked.
  for (const Json& body : {Json::object(), Json{{"role", "member"}, {"capTHB", 1}}, Json{{"capMode", "weekly"}},
                           Json{{"resetCap", "yes"}}, Json{{"capTHB", -5}}}) {
    EXPECT_EQ(st.s.patch("/api/org/members/" + mali, body, st.member.token).status, 400) << body.dump();
  }
}

TEST(Org, RemovalEndsThatMembershipOnly) {
  Studio st;
  std::string other_org = st.s.add_org("Northwind");
  // A second membership for the same person; the sign-in below names it, so the two sessions
  // belong to different organisations.
  std::string elsewhere = st.s.add_membership(st.member.person_id, other_org, "niran", "member");
  std::string there = st.s.sign_in("niran", st.member.password, elsewhere);

  // A manager of another organisation finds no such member.
  Account foreign = st.s.add_user(other_org, "dao", "manager");
  // A manager elsewhere gets 404 and not 403, so the answer does not reveal that the id exists.
  for (const auto& [method, body] :
       std::vector<std::pair<std::string, std::string>>{{"PATCH", R"({"capTHB": 5})"}, {"DELETE", ""}}) {
    EXPECT_EQ(st.s.send(method, "/api/org/members/" + st.member.user_id, foreign.token, body).status, 404) << method;
  }
  EXPECT_EQ(st.s.post("/api/org/members/" + st.member.user_id + "/reset-link", Json::object(), foreign.token).status,
            404);

  ASSERT_EQ(st.s.del("/api/org/members/" + st.member.user_id, st.boss.token).status, 200);
  // Removal ends the sessions of that membership at once, while the session in the other
  // organisation goes on.
  EXPECT_EQ(st.s.get("/api/me", st.member.token).status, 401);
  EXPECT_EQ(st.s.get("/api/me", there).status, 200);
  EXPECT_TRUE(st.member_row("niran", st.boss.token).is_null());
  // Removing twice answers 404, as for someone who was never there.
  EXPECT_EQ(st.s.del("/api/org/members/" + st.member.user_id, st.boss.token).status, 404);
  // The record stays for the ledger and authorship.
  auto conn = st.s.service().context().db.acquire();
  // Read from the database, because the member list no longer shows a removed person.
  auto q = conn->query("SELECT status FROM users WHERE id = ?", st.member.user_id);
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.text(0), "removed");
}

TEST(Org, CapCounterResetAndMonthlyRollover) {
  Studio st;
  // Start just before a Bangkok month boundary: 2030-01-31 16:30 UTC is
  // 23:30 on the 31st in Bangkok.
  int64_t target = 1896107400000;  // 2030-01-31T16:30:00Z
  // The clock is moved by a difference, so the target time less the current one lands exactly on
  // 23:30.
  st.s.service().clock().advance(std::chrono::milliseconds(target - st.s.service().clock().now_ms()));
  // Tokens issued before the jump are years old by the new clock, so both people sign in again.
  st.boss.token = st.s.sign_in("mali", st.boss.password);
  st.member.token = st.s.sign_in("niran", st.member.password);
  std::string id = st.member.user_id;
  // Asks the API again on each call, so every check sees the state after the last change.
  auto used = [&] { return st.member_row("niran", st.boss.token)["capUsedTHB"].get<double>(); };

  st.spend(id, 5000);
  // The one-second steps keep spending and cap changes at different times, so it is clear which
  // rows come before the new starting point.
  st.s.service().clock().advance(1s);
  ASSERT_EQ(st.s.patch("/api/org/members/" + id, {{"capTHB", 100}}, st.boss.token).status, 200);
  EXPECT_EQ(used(), 0);  // a new cap counts from now
  st.s.service().clock().advance(1s);
  st.spend(id, 9500);
  EXPECT_EQ(used(), 95);
  // The cap counter sees only the 95 spent since the cap was set, while the spending figure still
  // holds the earlier 50: 50 + 95 = 145.
  EXPECT_EQ(st.member_row("niran", st.boss.token)["spentTHB"], 145);

  st.s.service().clock().advance(1s);
  ASSERT_EQ(st.s.patch("/api/org/members/" + id, {{"resetCap", true}}, st.boss.token).status, 200);
  // A reset moves the starting point to now and leaves the ledger alone, so the earlier 95 stops
  // counting towards the cap.
  EXPECT_EQ(used(), 0);
  st.s.service().clock().advance(1s);
  st.spend(id, 3000);
  EXPECT_EQ(used(), 30);

  // A manual cap runs on past the 1st; a monthly one starts again.
  st.s.service().clock().advance(1h);
  EXPECT_EQ(used(), 30);
  ASSERT_EQ(st.s.patch("/api/org/members/" + id, {{"capMode", "monthly"}}, st.boss.token).status, 200);
  // Counted from the start of February, where there is no spending yet, so the 30 from January
  // drops out without a reset.
  EXPECT_EQ(used(), 0);
  EXPECT_EQ(st.member_row("niran", st.boss.token)["capMode"], "monthly");
  // Members cannot issue a reset link, not even for themselves.
  EXPECT_EQ(st.s.post("/api/org/members/" + id + "/reset-link", Json::object(), st.member.token).status, 403);
}

TEST(Org, ResetLinkSetsPasswordOnceAndSignsEveryoneOut) {
  Studio st;
  std::string other_org = st.s.add_org("Northwind");
  std::string elsewhere = st.s.add_membership(st.member.person_id, other_org, "niran", "member");
  std::string there = st.s.sign_in("niran", st.member.password, elsewhere);

  Reply r = st.s.post("/api/org/members/" + st.member.user_id + "/reset-link", Json::object(), st.boss.token);
  ASSERT_EQ(r.status, 200) << r.text;
  EXPECT_EQ(r.body["nick"], "niran");
  std::string link = r.body["link"];
  // The link is absolute so that it can be passed on as it is; the test client needs only the
  // path, so the origin is cut off below.
  std::string prefix = st.s.origin() + "/reset/";
  ASSERT_EQ(link.rfind(prefix, 0), 0u) << link;
  std::string path = link.substr(st.s.origin().size());

  auto page = st.s.client().Get(path);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Set a new password"), std::string::npos);

  // A mismatch answers 400 and does not use up the link, which the next post proves by succeeding.
  auto differ = st.form(path, "password=new-password-1&again=new-password-2");
  ASSERT_TRUE(differ);
  EXPECT_EQ(differ->status, 400);
  EXPECT_NE(differ->body.find("The two passwords differ."), std::string::npos);
  EXPECT_EQ(st.s.get("/api/me", st.member.token).status, 200);  // nothing happened yet

  // A space can be sent as %20 or as a plus sign in a form. Both have to decode to "new password",
  // or the two fields would differ.
  auto done = st.form(path, "password=new%20password&again=new+password");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, 200) << done->body;
  EXPECT_EQ(st.s.get("/api/me", st.member.token).status, 401);
  // The password belongs to the person and not to one membership, so the session in the other
  // organisation ends too.
  EXPECT_EQ(st.s.get("/api/me", there).status, 401);
  // The new password opens the other organisation as well.
  EXPECT_FALSE(st.s.sign_in("niran", "new password", elsewhere).empty());

  auto again = st.form(path, "password=third-password&again=third-password");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 410);
  EXPECT_NE(again->body.find("expired or was already used"), std::string::npos);

  // Invited members have no password to reset; expired links are refused.
  std::string invited_id = [&] {
    st.invite("kasem");
    return st.member_row("kasem", st.boss.token)["id"].get<std::string>();
  }();
  EXPECT_EQ(st.s.post("/api/org/members/" + invited_id + "/reset-link", Json::object(), st.boss.token).status, 409);
  std::string old =
      st.s.post("/api/org/members/" + st.boss.user_id + "/reset-link", Json::object(), st.boss.token).body["link"];
  // One second past the seven days. The link was made before the jump and not used, so age alone
  // explains the 410.
  st.s.service().clock().advance(7 * 24h + 1s);
  auto expired = st.s.client().Get(old.substr(st.s.origin().size()));
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->status, 410);
}

TEST(Org, JoinPageEscapesAndCreatesTheAccount) {
  Studio st;
  {
    auto conn = st.s.service().context().db.acquire();
    // Written straight to the database, so the markup reaches the page as stored and only escaping
    // on output can keep it from becoming a tag.
    conn->exec("UPDATE orgs SET name = '<script>x</script>' WHERE id = ?", st.org);
  }
  std::string token = st.invite("kasem");
  auto page = st.s.client().Get("/join/" + token);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body.find("<script>"), std::string::npos);
  EXPECT_NE(page->body.find("&lt;script&gt;"), std::string::npos);

  // A post without the page's token, or with a used one, is refused.
  auto bare =
      st.s.client().Post("/join/" + token, "email=a%40b.co&password=12345678", "application/x-www-form-urlencoded");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 403);
  // Taken from a fresh page and used twice below. The first post fails on the e-mail with 400 but
  // still spends the token.
  std::string pt = page_form_token(st.s.client().Get("/join/" + token)->body);
  ASSERT_FALSE(pt.empty());
  EXPECT_EQ(st.s.client()
                .Post("/join/" + token, "email=bad&password=12345678&pt=" + pt, "application/x-www-form-urlencoded")
                ->status,
            400);
  // The fields are valid this time, so the 403 comes from the spent page token.
  EXPECT_EQ(
      st.s.client()
          .Post("/join/" + token, "email=a%40b.co&password=12345678&pt=" + pt, "application/x-www-form-urlencoded")
          ->status,
      403);

  // A form post from a foreign page is refused before anything runs.
  auto foreign = st.s.client().Post("/join/" + token, {{"Origin", "https://elsewhere.example"}},
                                    "email=a%40b.co&password=12345678", "application/x-www-form-urlencoded");
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);

  // From here each post fetches a page of its own. The address belongs to niran, so the page
  // answers 409 and offers signing in instead of creating a second account.
  auto taken = st.form("/join/" + token, "email=niran%40example.test&password=kasem-pass");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->status, 409);
  EXPECT_NE(taken->body.find("sign in to join"), std::string::npos);

  // The refusals above left the invite open, so it can still be accepted here.
  auto ok = st.form("/join/" + token, "email=kasem%40example.test&password=kasem-pass");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200) << ok->body;
  EXPECT_FALSE(st.s.sign_in("kasem@example.test", "kasem-pass").empty());
  // Once accepted, the invite page answers 410 as HTML for a person to read, and an unknown token
  // gets 404, matching the API's answers.
  auto used = st.s.client().Get("/join/" + token);
  ASSERT_TRUE(used);
  EXPECT_EQ(used->status, 410);
  EXPECT_NE(used->get_header_value("Content-Type").find("text/html"), std::string::npos);
  auto unknown = st.s.client().Get("/join/no-such-token");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
}

}  // namespace
}  // namespace orv::test
