// Buying credits: checkout, the stand-in checkout page, confirmation,
// history and receipts.
#include <gtest/gtest.h>

#include <thread>

#include "harness.hpp"

namespace orv::test {
namespace {

// Follows a credit purchase over HTTP from checkout through payment and confirmation to history
// and receipt. Buyer starts a server with two organisations, so each test can act as a manager, a
// plain member or an outsider. With the default configuration a purchase stays pending until its
// checkout page is paid; with the instant configuration there is no page and confirming settles
// it. The balance is read back from the service, so double crediting shows up as a wrong sum.
struct Buyer {
  explicit Buyer(Config cfg = {}) : s(std::move(cfg)) {}
  // Must stay ahead of the accounts and organisations, whose initialisers call it in declaration
  // order.
  TestServer s;
  Account owner = s.register_owner("Ostrand Films", "owner");
  std::string org = s.add_org("Lumen Works", 0);
  Account boss = s.add_user(org, "mali", "manager");
  Account member = s.add_user(org, "niran", "member");
  std::string other_org = s.add_org("Northwind");
  Account stranger = s.add_user(other_org, "dao", "manager");

  double balance(const std::string& token) { return s.get("/api/me", token).body["org"]["balanceTHB"]; }
};

// In this mode checkout answers without a url, and the confirm call is what credits the
// organisation.
Config instant() {
  Config c;
  c.payment_mode = "instant";
  return c;
}

TEST(Credits, CheckoutTakesPacksOnly) {
  Buyer b;
  // 199 sits just under the smallest pack, and "500" and 500.5 show that neither a numeric string
  // nor a fraction is converted or rounded to a pack.
  for (const Json& thb : {Json(199), Json(0), Json(-500), Json("500"), Json(500.5), Json(nullptr)}) {
    Reply r =
        b.s.post("/api/org/credits/checkout", {{"thb", thb}, {"returnUrl", "https://evil.example/"}}, b.boss.token);
    EXPECT_EQ(r.status, 400) << thb.dump();
  }
  for (int pack : {200, 500, 1000, 5000, 10000, 20000, 50000}) {
    Reply r = b.s.post("/api/org/credits/checkout", {{"thb", pack}}, b.boss.token);
    ASSERT_EQ(r.status, 200) << r.text;
    std::string id = r.body["purchaseId"];
    EXPECT_GE(id.size(), 43u);  // unguessable: the checkout page is public by its id
    EXPECT_EQ(r.body["url"], b.s.origin() + "/pay/checkout/" + id);
  }
  // The amount is a valid pack, so the member's role is the one reason left for the refusal.
  EXPECT_EQ(b.s.post("/api/org/credits/checkout", {{"thb", 500}}, b.member.token).status, 403);
}

TEST(Credits, CheckoutPagePaysOnceAndReturnsHome) {
  Buyer b;
  Reply r = b.s.post("/api/org/credits/checkout", {{"thb", 500}}, b.boss.token);
  std::string id = r.body["purchaseId"];
  std::string path = "/pay/checkout/" + id;
  // Confirming an unpaid purchase is not an error: it reports pending and leaves the purchase
  // open.
  EXPECT_EQ(b.s.post("/api/org/credits/confirm", {{"purchaseId", id}}, b.boss.token).body["status"], "pending");
  // Another organisation's purchase does not exist for them.
  EXPECT_EQ(b.s.post("/api/org/credits/confirm", {{"purchaseId", id}}, b.stranger.token).status, 404);

  auto page = b.s.client().Get(path);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Lumen Works"), std::string::npos);
  EXPECT_NE(page->body.find("฿500"), std::string::npos);

  // Loads the page again before each post to pick up its form token, which goes back as pt.
  auto post = [&](const std::string& action) {
    std::string pt = page_form_token(b.s.client().Get(path)->body);
    return b.s.client().Post(path, "action=" + action + "&pt=" + pt, "application/x-www-form-urlencoded");
  };
  // Without pt the payment is refused, even though the purchase id is right.
  EXPECT_EQ(b.s.client().Post(path, "action=pay", "application/x-www-form-urlencoded")->status, 403);
  // Cancelling credits nothing and does not close the purchase, since the payments below still go
  // through on the same id.
  auto cancel = post("cancel");
  ASSERT_TRUE(cancel);
  EXPECT_EQ(b.balance(b.boss.token), 0);

  // Paying again gets the same redirect as the first time, but the balance must end at 500 and not
  // 1000.
  for (int i = 0; i < 2; ++i) {
    auto pay = post("pay");
    ASSERT_TRUE(pay);
    EXPECT_EQ(pay->status, 303);
    EXPECT_EQ(pay->get_header_value("Location"), "/pay/return");
  }
  EXPECT_EQ(b.balance(b.boss.token), 500);
  Reply paid = b.s.post("/api/org/credits/confirm", {{"purchaseId", id}}, b.boss.token);
  EXPECT_EQ(paid.body["status"], "paid");
  EXPECT_EQ(paid.body["balanceTHB"], 500);

  auto back = b.s.client().Get("/pay/return");
  ASSERT_TRUE(back);
  EXPECT_NE(back->body.find("Payment received — you can return to Orvane"), std::string::npos);
  auto unknown = b.s.client().Get("/pay/checkout/no-such-purchase");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
}

TEST(Credits, ConcurrentConfirmsCreditOnce) {
  Buyer b(instant());
  Reply r = b.s.post("/api/org/credits/checkout", {{"thb", 1000}}, b.boss.token);
  ASSERT_EQ(r.status, 200);
  EXPECT_FALSE(r.body.contains("url"));
  std::string id = r.body["purchaseId"];

  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own slot and the vector never
  // reallocates under them; i is captured by value for the same reason.
  std::vector<Reply> replies(20);
  for (size_t i = 0; i < replies.size(); ++i)
    threads.emplace_back([&, i] {
      replies[i] = b.s.post("/api/org/credits/confirm", {{"purchaseId", id}}, b.boss.token);
    });
  // All threads must have finished before the replies are read.
  for (auto& t : threads) t.join();
  for (const auto& reply : replies) {
    EXPECT_EQ(reply.status, 200) << reply.text;
    EXPECT_EQ(reply.body["status"], "paid");
  }
  // Twenty confirms of one 1000 baht purchase must add 1000, not 20000, though every caller is
  // told it is paid.
  EXPECT_EQ(b.balance(b.boss.token), 1000);

  Reply history = b.s.get("/api/org/credits/history", b.member.token);
  ASSERT_EQ(history.status, 200);
  // Stops the test here if the list is empty, because the next line takes a reference to its first
  // element.
  ASSERT_EQ(history.body.size(), 1u);
  const Json& row = history.body[0];
  EXPECT_EQ(row["kind"], "purchase");
  EXPECT_EQ(row["status"], "paid");
  EXPECT_EQ(row["receiptNo"], 1);
  EXPECT_EQ(row["thb"], 1000);
  EXPECT_EQ(row["by"], "mali");
  EXPECT_EQ(row["method"], "dev");
  EXPECT_EQ(row["receiptUrl"], "/api/org/credits/receipts/" + id);
  EXPECT_TRUE(b.s.get("/api/org/credits/history", b.stranger.token).body.empty());
}

TEST(Credits, ReceiptsOpenWithTheTokenInTheQuery) {
  Buyer b(instant());
  std::string id = b.s.post("/api/org/credits/checkout", {{"thb", 200}}, b.boss.token).body["purchaseId"];
  // The receipt exists once the purchase is paid, so this call has to come before the page is
  // opened.
  b.s.post("/api/org/credits/confirm", {{"purchaseId", id}}, b.boss.token);
  std::string path = "/api/org/credits/receipts/" + id;

  auto mine = b.s.client().Get(path + "?t=" + b.member.token);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->status, 200);
  EXPECT_NE(mine->get_header_value("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(mine->body.find("Receipt no. 1"), std::string::npos);
  EXPECT_NE(mine->body.find("Lumen Works"), std::string::npos);
  // An empty or forged token is 401, while a valid token from another organisation is 404.
  // Refusals are HTML as well, since a browser opens this address directly.
  for (const auto& [t, status] :
       std::vector<std::pair<std::string, int>>{{"", 401}, {b.stranger.token, 404}, {"forged", 401}}) {
    auto other = b.s.client().Get(path + "?t=" + t);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, status) << t;
    EXPECT_NE(other->get_header_value("Content-Type").find("text/html"), std::string::npos);
  }
  // A pending purchase has no receipt yet.
  std::string pending = b.s.post("/api/org/credits/checkout", {{"thb", 200}}, b.boss.token).body["purchaseId"];
  // The boss may see the organisation's receipts, so 404 here comes from the purchase being
  // unconfirmed.
  auto none = b.s.client().Get("/api/org/credits/receipts/" + pending + "?t=" + b.boss.token);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);
}

}  // namespace
}  // namespace orv::test
