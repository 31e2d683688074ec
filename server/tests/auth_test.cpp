// Sign-in and account: first-run registration, sign-in with a choice of
// organisation, switching, sign-out, expiry, reset contacts, username,
// e-mail and account linking.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "db/accounts.hpp"
#include "harness.hpp"

namespace orv::test {
namespace {

using std::chrono::hours;

// The order matters: the invalid attempts come while registration is still open, so they reach the
// field checks and get 400. After the first account the answer is 403.
TEST(Register, OnlyWhileNoAccountExists) {
  TestServer s;
  // Each body breaks one rule and keeps the other fields good, so the 400 has one cause. The short
  // password has seven characters; the others have eight, a length that registration accepts.
  struct Case {
    const char* what;
    Json body;
  } invalid[] = {
      {"short organisation", {{"orgName", "A"}, {"nick", "owner"}, {"email", "o@x.test"}, {"password", "12345678"}}},
      {"short username", {{"orgName", "Ostrand"}, {"nick", "ab"}, {"email", "o@x.test"}, {"password", "12345678"}}},
      {"username with space",
       {{"orgName", "Ostrand"}, {"nick", "a b c"}, {"email", "o@x.test"}, {"password", "12345678"}}},
      {"bad e-mail", {{"orgName", "Ostrand"}, {"nick", "owner"}, {"email", "o@x"}, {"password", "12345678"}}},
      {"short password", {{"orgName", "Ostrand"}, {"nick", "owner"}, {"email", "o@x.test"}, {"password", "1234567"}}},
      {"missing password", {{"orgName", "Ostrand"}, {"nick", "owner"}, {"email", "o@x.test"}}},
  };
  for (const auto& c : invalid) {
    SCOPED_TRACE(c.what);
    Reply r = s.post("/api/register", c.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(r.body["error"].is_string());
  }
  // Still fresh after six refusals, so none of them left an account behind.
  EXPECT_EQ(s.get("/api/health").body["fresh"], true);

  Account owner = s.register_owner("Ostrand Films", "owner");
  Reply me = s.get("/api/me", owner.token);
  EXPECT_EQ(me.body["user"]["isMaster"], true);
  EXPECT_EQ(me.body["user"]["role"], "manager");
  EXPECT_EQ(me.body["org"]["name"], "Ostrand Films");
  EXPECT_EQ(me.body["org"]["markup"], 1.0);  // the owner's own organisation generates at cost

  // Nothing is wrong with this body, so the 403 can only come from registration being closed.
  Reply again = s.post("/api/register",
                       {{"orgName", "Second"}, {"nick", "second"}, {"email", "s@x.test"}, {"password", "12345678"}});
  EXPECT_EQ(again.status, 403);
  EXPECT_EQ(again.body["error"], "Accounts are created by invitation");
}

// Looking for an account and creating one must not interleave between requests. The six names and
// e-mails all differ, so no rule about taken names can stop the losers; only the first-run rule
// can.
TEST(Register, RacingFirstRunsCreateExactlyOneOwner) {
  TestServer s;
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    // i is copied because the loop changes it while the threads run. The server and the counter
    // are taken by reference and outlive the threads thanks to the join below.
    threads.emplace_back([&, i] {
      std::string nick = "owner" + std::to_string(i);
      Reply r =
          s.post("/api/register",
                 {{"orgName", "Org " + nick}, {"nick", nick}, {"email", nick + "@x.test"}, {"password", "12345678"}});
      if (r.status == 200) ++ok;
      else EXPECT_EQ(r.status, 403);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 1);
  // Counted in the database as well, in case a refused request had already written its person.
  auto conn = s.service().context().db.acquire();
  auto q = conn->query("SELECT COUNT(*) FROM persons");
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.i64(0), 1);
}

TEST(Login, ByUsernameOrEmailAndWrongPasswordsRefused) {
  TestServer s;
  s.register_owner();
  std::string org = s.add_org("Lumen");
  Account mali = s.add_user(org, "mali", "manager");
  EXPECT_FALSE(s.sign_in("mali@example.test", mali.password).empty());
  // The same address typed in another case still finds the account.
  EXPECT_FALSE(s.sign_in("MALI@Example.test", mali.password).empty());

  // A wrong password, an unknown login and an empty one get the same status and sentence, so the
  // answer does not tell whether a login exists.
  for (Json body :
       {Json{{"login", "mali"}, {"password", "wrong-password"}}, Json{{"login", "nobody"}, {"password", mali.password}},
        Json{{"login", ""}, {"password", mali.password}}}) {
    Reply r = s.post("/api/login", body);
    EXPECT_EQ(r.status, 401) << body.dump();
    EXPECT_EQ(r.body["error"], "Wrong username or password");
  }
}

TEST(Login, PasswordsAndTokensAreNeverStoredInTheClear) {
  TestServer s;
  Account owner = s.register_owner();
  {
    auto conn = s.service().context().db.acquire();
    auto q = conn->query("SELECT pw_hash FROM persons");
    ASSERT_TRUE(q.step());
    // rfind from position 0 can match only at the start, so this asks whether the stored text
    // begins with the Argon2id marker.
    EXPECT_EQ(q.text(0).rfind("$argon2id$", 0), 0u);
  }
  std::string bytes;
  // SQLite in write-ahead mode keeps recent changes in the "-wal" file until they are moved into
  // the main one, so both are searched. A file that cannot be opened adds no bytes.
  for (const char* f : {"orvane.db", "orvane.db-wal"}) {
    std::ifstream in(std::filesystem::path(s.service().config().data_dir) / f, std::ios::binary);
    bytes.append(std::istreambuf_iterator<char>(in), {});
  }
  // Without this, files that could not be read would pass the two searches below, since nothing is
  // found in an empty text.
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find(owner.token), std::string::npos);
  EXPECT_EQ(bytes.find(owner.password), std::string::npos);
}

TEST(Login, ChooseWhenOneSignInBelongsToTwoOrganisations) {
  TestServer s;
  s.register_owner();
  std::string lumen = s.add_org("Lumen Pictures");
  std::string harbour = s.add_org("Harbour Games");
  Account ploy = s.add_user(lumen, "ploy", "member");
  // The same person gets a second user record: one password, two memberships, each with its own
  // role.
  std::string harbour_user = s.add_membership(ploy.person_id, harbour, "ploy", "manager");
  Account tao = s.add_user(harbour, "tao", "manager");

  Reply first =
      s.post("/api/login", {{"login", "ploy"}, {"nick", "ploy"}, {"password", ploy.password}, {"remember", true}});
  ASSERT_EQ(first.status, 200);
  // The password is right but the organisation is still open, so there is no token until the
  // client asks again with a userId.
  ASSERT_FALSE(first.body.contains("token"));
  ASSERT_EQ(first.body["choose"].size(), 2u);
  // Whole objects are compared, so an extra or missing key fails too, and so does another order of
  // the list.
  EXPECT_EQ(first.body["choose"][0],
            (Json{{"userId", ploy.user_id}, {"org", "Lumen Pictures"}, {"nick", "ploy"}, {"role", "member"}}));
  EXPECT_EQ(first.body["choose"][1],
            (Json{{"userId", harbour_user}, {"org", "Harbour Games"}, {"nick", "ploy"}, {"role", "manager"}}));

  // Naming a userId from the list settles the choice, and the token belongs to that organisation.
  std::string token = s.sign_in("ploy", ploy.password, harbour_user);
  Reply me = s.get("/api/me", token);
  EXPECT_EQ(me.body["org"]["id"], harbour);
  EXPECT_EQ(me.body["user"]["role"], "manager");
  EXPECT_EQ(me.body["user"]["orgs"].size(), 2u);

  // Someone else's user record, or the right one with a wrong password.
  EXPECT_EQ(s.post("/api/login", {{"login", "ploy"}, {"password", ploy.password}, {"userId", tao.user_id}}).status,
            403);
  // In the check above the password is right but the record is another person's, hence 403. Here
  // the record is the right one and the password is not, hence 401.
  EXPECT_EQ(s.post("/api/login", {{"login", "ploy"}, {"password", "nope-nope"}, {"userId", harbour_user}}).status, 401);
}

TEST(Login, SwitchIssuesATokenForTheOtherOrganisationAndEndsTheOldOne) {
  TestServer s;
  s.register_owner();
  std::string lumen = s.add_org("Lumen Pictures");
  std::string harbour = s.add_org("Harbour Games");
  Account ploy = s.add_user(lumen, "ploy", "member");
  std::string harbour_user = s.add_membership(ploy.person_id, harbour, "ploy", "manager");
  Account tao = s.add_user(harbour, "tao", "manager");
  std::string token = s.sign_in("ploy", ploy.password, ploy.user_id);

  // Three refusals for three reasons: another person's record, an id that is not text, and no
  // token. None of them may end the session, because the switch below still uses it.
  EXPECT_EQ(s.post("/api/login/switch", {{"userId", tao.user_id}}, token).status, 403);
  EXPECT_EQ(s.post("/api/login/switch", {{"userId", 5}}, token).status, 400);
  EXPECT_EQ(s.post("/api/login/switch", {{"userId", harbour_user}}).status, 401);

  // No password is sent; the running session is proof enough for one's own memberships.
  Reply sw = s.post("/api/login/switch", {{"userId", harbour_user}}, token);
  ASSERT_EQ(sw.status, 200);
  std::string next = sw.body["token"];
  EXPECT_EQ(s.get("/api/me", next).body["org"]["id"], harbour);
  // A switch replaces the session and does not add a second one.
  EXPECT_EQ(s.get("/api/me", token).status, 401);
}

TEST(Login, SwitchingNeverExtendsTheSignIn) {
  TestServer s;
  s.register_owner();
  std::string lumen = s.add_org("Lumen Pictures");
  std::string harbour = s.add_org("Harbour Games");
  Account ploy = s.add_user(lumen, "ploy", "member");
  std::string harbour_user = s.add_membership(ploy.person_id, harbour, "ploy", "manager");
  // Posted directly so that remember can be false, which gives a session of one day.
  Reply r = s.post("/api/login",
                   {{"login", "ploy"}, {"password", ploy.password}, {"userId", ploy.user_id}, {"remember", false}});
  std::string token = r.body["token"];

  // The membership one is signed in to is not a switch (it used to renew a
  // day's session to thirty days, as often as asked).
  Reply same = s.post("/api/login/switch", {{"userId", ploy.user_id}}, token);
  EXPECT_EQ(same.status, 400);
  // The refused switch must leave the session as it was, so the same token is tried again.
  EXPECT_EQ(s.get("/api/me", token).status, 200);

  Reply sw = s.post("/api/login/switch", {{"userId", harbour_user}}, token);
  ASSERT_EQ(sw.status, 200);
  std::string next = sw.body["token"];
  // 23 hours and then 25, counted from the sign-in. A switch that renewed the session to thirty
  // days would still answer at hour 25.
  s.service().clock().advance(hours(23));
  EXPECT_EQ(s.get("/api/me", next).status, 200);
  s.service().clock().advance(hours(2));
  EXPECT_EQ(s.get("/api/me", next).status, 401);  // the day of the first sign-in, not thirty
}

TEST(Login, WrongPasswordsBackOffPerAccountAndPerAddress) {
  TestServer s;
  s.register_owner();
  std::string org = s.add_org("Lumen");
  Account mali = s.add_user(org, "mali", "manager");
  Account tao = s.add_user(org, "tao", "member");
  auto login = [&](const std::string& who, const std::string& password) {
    return s.post("/api/login", {{"login", who}, {"password", password}});
  };

  // A few wrong guesses are free; after them the account waits, doubling,
  // and even the right password is refused until the wait has passed.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(login("mali", "guess-" + std::to_string(i)).status, 401) << i;
  // Six failures get the ordinary answer and start the wait, so this seventh attempt is held. It
  // gets 429 although the password is right, which means the answer gives no hint about the
  // password.
  Reply held = login("mali", mali.password);
  EXPECT_EQ(held.status, 429);
  EXPECT_TRUE(held.body["error"].is_string());
  EXPECT_GE(held.body["retryAfter"].get<int>(), 1);
  EXPECT_EQ(login("mali@example.test", mali.password).status, 429);  // the e-mail names the same account
  EXPECT_EQ(login("tao", tao.password).status, 200);                 // others are not held
  // The service's clock is moved instead of sleeping, so the waits cost the test no time. Two
  // seconds outlast the first wait, and the next failure sets a longer one.
  s.service().clock().advance(std::chrono::seconds(2));
  EXPECT_EQ(login("mali", "guess-again").status, 401);
  EXPECT_EQ(login("mali", mali.password).status, 429);  // the wait doubled
  // Three seconds outlast the doubled wait, and the right password is then accepted.
  s.service().clock().advance(std::chrono::seconds(3));
  EXPECT_EQ(login("mali", mali.password).status, 200);
  EXPECT_EQ(login("mali", "one-slip").status, 401);  // a right password starts the count over

  // Guesses spread over many logins, known or not, hold the address (after
  // an hour of quiet the earlier failures are forgotten).
  s.service().clock().advance(hours(2));
  // Twenty-one different logins fail once each, so no single account has enough failures to be
  // held. What stops tao next, with a right password, is the count kept for the address they
  // share.
  for (int i = 0; i < 21; ++i) EXPECT_EQ(login("ghost" + std::to_string(i), "x").status, 401) << i;
  EXPECT_EQ(login("tao", tao.password).status, 429);
  // Account linking checks passwords under the same limits.
  EXPECT_EQ(s.post("/api/me/merge", {{"login", "tao"}, {"password", tao.password}}, mali.token).status, 429);
  // The address starts with a short wait as well: two seconds are enough to free it.
  s.service().clock().advance(std::chrono::seconds(2));
  EXPECT_EQ(login("tao", tao.password).status, 200);
}

TEST(Login, LogoutRevokesTheToken) {
  TestServer s;
  Account owner = s.register_owner();
  // A second session of the same account, to show below that signing out ends one session and
  // leaves the other.
  std::string other = s.sign_in(owner.login, owner.password);
  EXPECT_EQ(s.post("/api/logout", Json::object(), owner.token).status, 200);
  EXPECT_EQ(s.get("/api/me", owner.token).status, 401);
  // Once signed out, the token no longer counts as a sign-in, so even a second sign-out is
  // refused.
  EXPECT_EQ(s.post("/api/logout", Json::object(), owner.token).status, 401);
  EXPECT_EQ(s.get("/api/me", other).status, 200);  // only that session ends
}

TEST(Login, SessionsExpireAfterADayOrThirtyDaysWhenRemembered) {
  TestServer s;
  s.register_owner();
  std::string org = s.add_org("Lumen");
  Account mali = s.add_user(org, "mali", "manager");
  std::string remembered = s.sign_in("mali", mali.password);
  Reply r = s.post("/api/login", {{"login", "mali"}, {"password", mali.password}, {"remember", false}});
  std::string brief = r.body["token"];
  // Leaving remember out must give the short session, the same as false.
  Reply d = s.post("/api/login", {{"login", "mali"}, {"password", mali.password}});  // remember absent
  std::string brief2 = d.body["token"];

  // The three sign-ins happen at almost the same time, so the hours count alike for all of them:
  // 23 is inside the day and 25 is past it.
  s.service().clock().advance(hours(23));
  EXPECT_EQ(s.get("/api/me", brief).status, 200);
  s.service().clock().advance(hours(2));
  Reply expired = s.get("/api/me", brief);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.body["error"], "Your session has ended — sign in again");
  EXPECT_EQ(s.get("/api/me", brief2).status, 401);
  EXPECT_EQ(s.get("/api/me", remembered).status, 200);
  // 25 hours and 29 days make 30 days and one hour. The remembered session was used at hour 25 and
  // ends all the same, so using a session does not extend it.
  s.service().clock().advance(hours(24 * 29));
  EXPECT_EQ(s.get("/api/me", remembered).status, 401);
}

TEST(Forgot, NamesWhoCanSendAResetLinkAndHidesUnknownLogins) {
  TestServer s;
  Account owner = s.register_owner();
  std::string org = s.add_org("Lumen");
  s.add_user(org, "mali", "manager");
  s.add_user(org, "tao", "manager");
  s.add_user(org, "niran", "member");

  Reply member = s.post("/api/forgot", {{"login", "niran"}});
  EXPECT_EQ(member.status, 200);
  // A member is pointed to both managers of the organisation. The comparison is between lists, so
  // their order counts.
  EXPECT_EQ(member.body["contacts"], (Json{"mali@example.test", "tao@example.test"}));
  Reply manager = s.post("/api/forgot", {{"login", "mali@example.test"}});
  // A manager is pointed to the owner and not to the fellow manager, tao.
  EXPECT_EQ(manager.body["contacts"], (Json{"owner@example.test"}));
  Reply unknown = s.post("/api/forgot", {{"login", "nobody"}});
  EXPECT_EQ(unknown.status, 200);
  // An unknown login gets the same status and the same key as a known one, with nothing in the
  // list.
  EXPECT_EQ(unknown.body, (Json{{"contacts", Json::array()}}));
  // A login of blanks counts as missing, so it is a bad request and not an unknown name.
  EXPECT_EQ(s.post("/api/forgot", {{"login", "  "}}).status, 400);
}

TEST(Forgot, LimitedPerAddressWhateverTheLogin) {
  TestServer s;
  s.register_owner();
  std::string org = s.add_org("Lumen");
  s.add_user(org, "mali", "manager");
  s.add_user(org, "niran", "member");
  // Alternates an unknown login with a known one, three times and twice. Neither reaches five
  // alone, so the sixth request is held only if they are counted together.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.post("/api/forgot", {{"login", i % 2 ? "niran" : "nobody"}}).status, 200);
  Reply held = s.post("/api/forgot", {{"login", "niran"}});
  EXPECT_EQ(held.status, 429);
  // value falls back to null when the key is absent, so this passes only if contacts is missing or
  // null; even an empty list would fail.
  EXPECT_EQ(held.body.value("contacts", Json()), Json());  // nothing handed out while held
  // A login not asked for before is held too, so another name does not get round the limit.
  EXPECT_EQ(s.post("/api/forgot", {{"login", "someone-else"}}).status, 429);
  s.service().clock().advance(std::chrono::minutes(1));
  EXPECT_EQ(s.post("/api/forgot", {{"login", "niran"}}).body["contacts"], (Json{"mali@example.test"}));
}

TEST(Account, UsernameChangesEverywhereAndMustBeFree) {
  TestServer s;
  s.register_owner();
  std::string lumen = s.add_org("Lumen");
  std::string harbour = s.add_org("Harbour");
  Account ploy = s.add_user(lumen, "ploy", "member");
  // The second membership is there to show that one change of username reaches both user records.
  s.add_membership(ploy.person_id, harbour, "ploy", "manager");
  s.add_user(lumen, "niran", "member");

  EXPECT_EQ(s.post("/api/me/nick", {{"nick", "niran"}}, ploy.token).status, 409);
  // Taken names are compared without regard to case, so "NIRAN" clashes with "niran".
  EXPECT_EQ(s.post("/api/me/nick", {{"nick", "NIRAN"}}, ploy.token).status, 409);
  EXPECT_EQ(s.post("/api/me/nick", {{"nick", "x"}}, ploy.token).status, 400);
  // "@" is refused in a username; the login field takes usernames and e-mail addresses alike.
  EXPECT_EQ(s.post("/api/me/nick", {{"nick", "pl@y"}}, ploy.token).status, 400);
  Reply r = s.post("/api/me/nick", {{"nick", "ploy_k"}}, ploy.token);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["nick"], "ploy_k");
  Reply me = s.get("/api/me", ploy.token);
  EXPECT_EQ(me.body["user"]["nick"], "ploy_k");
  for (const auto& o : me.body["user"]["orgs"]) EXPECT_EQ(o["nick"], "ploy_k");
  // Signing in by the new name offers both organisations, so neither record kept the old one.
  EXPECT_EQ(s.post("/api/login", {{"login", "ploy_k"}, {"password", ploy.password}}).body["choose"].size(), 2u);
  // Keeping one's own name (in another case) is not a conflict.
  EXPECT_EQ(s.post("/api/me/nick", {{"nick", "Ploy_K"}}, ploy.token).status, 200);
}

TEST(Account, EmailIsSetOnceFreeAndClearsTheGate) {
  TestServer s;
  s.register_owner();
  std::string org = s.add_org("Lumen");
  Account niran = s.add_user(org, "niran", "member");
  {
    auto conn = s.service().context().db.acquire();
    // The account starts out with an e-mail address, so it is taken away to get one that still
    // needs it.
    conn->exec("UPDATE persons SET email = NULL WHERE id = ?", niran.person_id);
  }
  Reply before = s.get("/api/me", niran.token);
  EXPECT_EQ(before.body["user"]["needEmail"], true);
  // The key is left out of the answer and not sent as null.
  EXPECT_FALSE(before.body["user"].contains("email"));

  EXPECT_EQ(s.post("/api/me/email", {{"email", "no-at-sign"}}, niran.token).status, 400);
  // This differs from the owner's address only in case and still counts as taken.
  Reply taken = s.post("/api/me/email", {{"email", "OWNER@example.test"}}, niran.token);
  EXPECT_EQ(taken.status, 409);
  EXPECT_EQ(taken.body["error"], "That email already belongs to another account — link it instead");
  // The two refusals before this changed nothing, so the address can still be set.
  EXPECT_EQ(s.post("/api/me/email", {{"email", "niran@lumen.test"}}, niran.token).status, 200);
  Reply after = s.get("/api/me", niran.token);
  EXPECT_EQ(after.body["user"]["needEmail"], false);
  EXPECT_EQ(after.body["user"]["email"], "niran@lumen.test");
  EXPECT_FALSE(s.sign_in("niran@lumen.test", niran.password).empty());
}

TEST(Account, MergeMovesTheOtherSignInsOrganisationsHere) {
  TestServer s;
  s.register_owner();
  std::string lumen = s.add_org("Lumen Pictures");
  std::string harbour = s.add_org("Harbour Games");
  Account ploy = s.add_user(lumen, "ploy", "member");
  // A separate person with a username, password and organisation of its own, which the merge folds
  // into ploy.
  Account second = s.add_user(harbour, "ploy2", "manager");

  // The other sign-in has to be proved with its own password; being signed in as ploy is not
  // enough. Merging a sign-in into itself is refused next, even with the right password.
  EXPECT_EQ(s.post("/api/me/merge", {{"login", "ploy2"}, {"password", "wrong-pass"}}, ploy.token).status, 401);
  EXPECT_EQ(s.post("/api/me/merge", {{"login", "ploy"}, {"password", ploy.password}}, ploy.token).status, 400);

  Reply r = s.post("/api/me/merge", {{"login", "ploy2"}, {"password", second.password}}, ploy.token);
  ASSERT_EQ(r.status, 200) << r.text;
  // The braces build a list of one object whose only key is org.
  EXPECT_EQ(r.body["merged"], (Json{{{"org", "Harbour Games"}}}));
  ASSERT_EQ(r.body["orgs"].size(), 2u);
  // Position 1 is the organisation that came in; ploy's own stays first.
  EXPECT_EQ(r.body["orgs"][1]["orgId"], harbour);
  EXPECT_EQ(r.body["orgs"][1]["nick"], "ploy");  // one username everywhere
  EXPECT_EQ(r.body["orgs"][1]["role"], "manager");

  // The other sign-in is gone and its sessions with it; this sign-in offers both.
  EXPECT_EQ(s.get("/api/me", second.token).status, 401);
  // The old address no longer signs in even with its right password, and the answer is the 401
  // that an unknown login gets.
  EXPECT_EQ(s.post("/api/login", {{"login", "ploy2@example.test"}, {"password", second.password}}).status, 401);
  Reply login = s.post("/api/login", {{"login", "ploy"}, {"password", ploy.password}});
  EXPECT_EQ(login.body["choose"].size(), 2u);
  // ploy's own session lives through the merge and sees both organisations without a new sign-in.
  EXPECT_EQ(s.get("/api/me", ploy.token).body["user"]["orgs"].size(), 2u);
}

TEST(Account, MergeRefusedWhenBothBelongToTheSameOrganisation) {
  TestServer s;
  s.register_owner();
  std::string lumen = s.add_org("Lumen Pictures");
  Account a = s.add_user(lumen, "alpha", "member");
  Account b = s.add_user(lumen, "bravo", "member");
  // A merge here would leave one person with two user records in the same organisation. The
  // password is right, so the 409 comes from that and not from the sign-in.
  Reply r = s.post("/api/me/merge", {{"login", "bravo"}, {"password", b.password}}, a.token);
  EXPECT_EQ(r.status, 409);
  // A merge that went through would have ended this session.
  EXPECT_EQ(s.get("/api/me", b.token).status, 200);  // nothing changed
}

}  // namespace
}  // namespace orv::test

namespace orv::test {
namespace {

// Repeats whole strings, so a letter of several bytes stays intact. An n of 0 or less gives an
// empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Names, CountedInCharactersWithoutHiddenCharacters) {
  TestServer s;
  Account owner = s.register_owner();
  const std::string thai = "\xE0\xB8\x81";  // one Thai letter, three bytes
  // Characters that cannot be seen are written as escapes. The NUL case passes its length, 6,
  // because a plain literal would end at the NUL and become "Sto". The override case is split into
  // two literals because the 4 after \xAE would otherwise be read as part of the hex escape.
  struct Case {
    const char* what;
    std::string name;
    int status;
  } cases[] = {
      {"200 Thai letters (600 bytes)", repeat(thai, 200), 200},
      {"201 Thai letters", repeat(thai, 201), 400},
      {"a NUL inside", std::string("Sto\0ry", 6), 400},
      {"a right-to-left override",
       "Story \xE2\x80\xAE"
       "4pm.exe",
       400},
      {"a zero-width space", "Sto\xE2\x80\x8Bry", 400},
      {"a line separator", "Sto\xE2\x80\xA8ry", 400},
      {"accents and emoji", "Caf\xC3\xA9 \xF0\x9F\x8E\xAC", 200},
  };
  // Each name is tried on a project and on a folder, so both must keep the same rule.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reply p = s.post("/api/projects", {{"name", c.name}}, owner.token);
    EXPECT_EQ(p.status, c.status) << p.text;
    Reply f = s.post("/api/project-folders", {{"name", c.name}}, owner.token);
    EXPECT_EQ(f.status, c.status) << f.text;
    if (c.status == 200) {
      // An accepted project name comes back byte for byte, unlike a username, which may be folded.
      EXPECT_EQ(p.body["name"], c.name);
    }
  }
}

TEST(Names, UsernamesAreFoldedAndLookAlikesRefused) {
  TestServer s;
  Account owner = s.register_owner();
  std::string org = s.add_org("Lumen");
  Account mali = s.add_user(org, "mali", "manager");
  // stored is the name expected back. It differs from nick only in the full-width case, and it
  // stays empty for refused names, where it is not read. The all-Cyrillic name passes while one
  // Cyrillic letter among Latin ones does not, so the mixture is refused and not the script.
  struct Case {
    const char* what;
    std::string nick;
    int status;
    std::string stored;
  } cases[] = {
      {"a Cyrillic a among Latin letters", "mali\xD0\xB0", 400, ""},
      {"a zero-width space", "ma\xE2\x80\x8Bli", 400, ""},
      {"Latin and Greek mixed", "pl\xCE\xBFy", 400, ""},
      {"full-width letters fold to plain ones", "\xEF\xBD\x90\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x99", 200, "ploy"},
      {"one script other than Latin", "\xD0\xBC\xD0\xB0\xD0\xBB\xD0\xB8", 200, "\xD0\xBC\xD0\xB0\xD0\xBB\xD0\xB8"},
      {"Thai", repeat("\xE0\xB8\x81", 32), 200, repeat("\xE0\xB8\x81", 32)},
      {"33 Thai letters", repeat("\xE0\xB8\x81", 33), 400, ""},
  };
  // The cases run on one account, so each accepted name replaces the one before. The last accepted
  // is the 32 Thai letters, which is why the name is set once more after the loop. Length counts
  // characters: 32 letters are 96 bytes and pass, 33 do not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reply r = s.post("/api/me/nick", {{"nick", c.nick}}, mali.token);
    EXPECT_EQ(r.status, c.status) << r.text;
    if (c.status == 200) {
      EXPECT_EQ(r.body["nick"], c.stored);
    }
  }
  // The folded name is the one to sign in with, typed either way.
  ASSERT_EQ(s.post("/api/me/nick", {{"nick", "\xEF\xBD\x90\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x99"}}, mali.token).status,
            200);
  EXPECT_EQ(s.post("/api/login", {{"login", "ploy"}, {"password", mali.password}}).status, 200);
  // The typed login has to be folded like the username, or the full-width spelling would not find
  // the account stored as "ploy".
  EXPECT_EQ(
      s.post("/api/login", {{"login", "\xEF\xBD\x90\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x99"}, {"password", mali.password}})
          .status,
      200);
}

}  // namespace
}  // namespace orv::test
