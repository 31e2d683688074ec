// Pages opened in any browser: the member invite (/join/{token}), the
// organisation invite (/neworg/{token}), the password reset (/reset/{token}),
// and the stand-in gateway's checkout (/pay/checkout/{id}) and return
// (/pay/return) pages. Each form posts back to its own address; a used,
// expired or unknown link shows a plain page saying so.
#include "api/areas.hpp"
#include "api/joining.hpp"
#include "api/purchases.hpp"
#include "http/fields.hpp"
#include "http/html.hpp"
#include "util/random.hpp"

namespace orv::api {

namespace {

using http::html_escape;

// One capture group, which the handlers read as c.arg(1). It has no slash, so the "/link" ending
// of a join address can never be taken as part of a token. Purchase ids pass through it as well
// and must keep to these characters and this length.
const std::string kToken = "([A-Za-z0-9_-]{1,200})";

// Reads a form field leniently: a missing field and one that is not a string both become the empty
// string, so the handlers need no separate check for either.
std::string text_of(const Json& body, const char* name) {
  auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// One hour in milliseconds, counted from the moment the form is drawn.
constexpr int64_t kPageTokenMs = 3600 * 1000;

// A one-time token for a form of this page, bound to the link it serves; the
// post must bring it back, so a form elsewhere cannot post here.
std::string page_token(http::Call& c, const std::string& scope) {
  int64_t now = c.now();
  // Clears out expired rows each time a form is drawn, so forms that are never posted do not pile
  // up. The comparison is the exact opposite of the one in take_page_token: a token that expires
  // right now is dead in both.
  c.db.exec("DELETE FROM page_tokens WHERE expires_ms <= ?", now);
  std::string token = new_token();
  // Only the digest is stored. The token itself goes out in the hidden field, and the post finds
  // the row by hashing what it brings back.
  c.db.exec("INSERT INTO page_tokens (digest, scope, expires_ms) VALUES (?, ?, ?)", token_digest(token), scope,
            now + kPageTokenMs);
  return "<input type=\"hidden\" name=\"pt\" value=\"" + html_escape(token) + "\">";
}

// Uses up the post's page token; a missing, used or expired one answers 403.
void take_page_token(http::Call& c, const std::string& scope) {
  std::string token = text_of(c.body, "pt");
  // The DELETE is check and use in one step, so the same token cannot pass twice: a second post
  // with it deletes 0 rows and gets the 403. The scope must match as well, so a token handed out
  // for "join:X" is no good for "reset:X".
  if (token.empty() || c.db.exec("DELETE FROM page_tokens WHERE digest = ? AND scope = ? AND expires_ms > ?",
                                 token_digest(token), scope, c.now()) != 1)
    fail(403, "This form has expired — open the link again");
}

// The page is already written to the response, which is what the answered flag records; the
// handlers that call this then return an empty Json.
void answer(http::Call& c, int status, const std::string& title, const std::string& body) {
  http::write_page(c.res, status, title, body);
  c.answered = true;
}

std::string error_line(const std::string& error) {
  return error.empty() ? std::string() : "<p class=\"err\" role=\"alert\">" + html_escape(error) + "</p>";
}

// Escapes the label and the value only. The name, type and extra parts go into the markup as they
// are, so they must stay literals from the code, as in the calls below.
std::string field(const std::string& label, const std::string& name, const std::string& type,
                  const std::string& value = "", const std::string& extra = "") {
  return "<label for=\"" + name + "\">" + html_escape(label) + "</label><input id=\"" + name + "\" name=\"" + name +
         "\" type=\"" + type + "\" value=\"" + html_escape(value) + "\"" + extra + ">";
}

// ---- member invite ----

std::string join_form(http::Call& c, const InviteInfo& inv, const std::string& token, const std::string& email,
                      const std::string& error, const std::string& login_error, const std::string& login) {
  std::string to = "/join/" + html_escape(token);
  // Both forms on the page share this scope, but each gets its own token from its own page_token
  // call, so posting one does not use up the other's.
  std::string scope = "join:" + token;
  // The two errors stay apart so that a message appears in the form it belongs to: error under the
  // new account, login_error under the sign-in. Passwords are not filled in again after a refusal.
  return "<h1>Join " + html_escape(inv.org_name) + "</h1><p>You were invited as <b>" + html_escape(inv.nick) +
         "</b>. Your email becomes your sign-in, and a password keeps it yours.</p><form method=\"post\" action=\"" +
         to + "\">" + page_token(c, scope) + field("Email", "email", "email", email, " autocomplete=\"email\"") +
         field("Password", "password", "password", "", " minlength=\"8\" placeholder=\"At least 8 characters\"") +
         error_line(error) +
         "<button type=\"submit\">Join</button></form><hr><p class=\"muted\">Already have an "
         "Orvane account? Sign in and this organisation is added to it.</p><form method=\"post\" action=\"" +
         to + "/link\">" + page_token(c, scope) + field("Username or email", "login", "text", login) +
         field("Password", "password", "password") + error_line(login_error) +
         "<button type=\"submit\" class=\"plain\">Sign in &amp; join</button></form>";
}

std::string done(const std::string& title, const std::string& text) {
  return "<h1>" + html_escape(title) + "</h1><p>" + html_escape(text) + "</p>";
}

Json join_page(http::Call& c) {
  // Runs before the form is drawn, so a dead link ends here and no form token is stored for it.
  InviteInfo inv = live_invite(c.db, c.arg(1), c.now());
  answer(c, 200, "Join " + inv.org_name, join_form(c, inv, c.arg(1), "", "", "", ""));
  return {};
}

// The posts of all three kinds of link follow the same path: check the link, use up the form
// token, try the action, then either show the closing page or draw the form again with the error
// and a fresh token.
Json join_post(http::Call& c) {
  std::string token = c.arg(1);
  std::string email = fields::trim(text_of(c.body, "email"));
  // Called only for its refusal. A dead link should say so, rather than complain about the form.
  live_invite(c.db, token, c.now());
  // Stands outside the try block on purpose: a 403 for an expired form must not be caught below
  // and answered with a newly drawn form.
  take_page_token(c, "join:" + token);
  try {
    // An empty email is passed on as no email at all. The password goes through exactly as typed,
    // since spaces may be part of it.
    accept_invite(c, token, email.empty() ? std::nullopt : std::optional(email), text_of(c.body, "password"));
  } catch (const ApiError& e) {
    // These two statuses mean the link itself no longer works, so there is no form worth drawing
    // again. Other refusals can be put right by the visitor and fall through to the redrawn form.
    if (e.status() == 404 || e.status() == 410) throw;
    InviteInfo inv = live_invite(c.db, token, c.now());
    // When the email already has an account, the message moves to the sign-in form and the email
    // is filled in as its login, so the visitor only has to type the password. For other errors
    // the email stays in the first form and the login is blank.
    bool have_account = e.extra().value("code", "") == "have-account";
    answer(c, e.status(), "Join " + inv.org_name,
           join_form(c, inv, token, email, have_account ? "" : e.what(), have_account ? e.what() : "",
                     have_account ? email : ""));
    return {};
  }
  answer(c, 200, "Welcome aboard",
         done("Welcome aboard", "Your account is ready — sign in to Orvane with your email and password."));
  return {};
}

// Follows join_post, but for the second form of the page: a refusal is shown under the sign-in and
// keeps the login that was typed, while the first form comes back blank.
Json join_link_post(http::Call& c) {
  std::string token = c.arg(1);
  std::string login = fields::trim(text_of(c.body, "login"));
  live_invite(c.db, token, c.now());
  take_page_token(c, "join:" + token);
  try {
    link_invite(c, token, login, text_of(c.body, "password"));
  } catch (const ApiError& e) {
    if (e.status() == 404 || e.status() == 410) throw;
    InviteInfo inv = live_invite(c.db, token, c.now());
    answer(c, e.status(), "Join " + inv.org_name, join_form(c, inv, token, "", "", e.what(), login));
    return {};
  }
  answer(c, 200, "Welcome aboard",
         done("Welcome aboard", "This organisation now shares your sign-in — switch to it in Orvane."));
  return {};
}

// ---- organisation invite ----

std::string org_form(http::Call& c, const std::string& token, const Json& body, const std::string& error) {
  // The body supplies the values to show again. The first view passes an empty object, so the
  // fields are blank; a refused post passes its own body, so what was typed stays, apart from the
  // password.
  return "<h1>Found your organisation</h1><p>This invite creates a new organisation on Orvane with you as its "
         "manager.</p><form method=\"post\" action=\"/neworg/" +
         html_escape(token) + "\">" + page_token(c, "neworg:" + token) +
         field("Organisation name", "orgName", "text", text_of(body, "orgName")) +
         field("Your username", "nick", "text", text_of(body, "nick")) +
         field("Email", "email", "email", text_of(body, "email")) +
         field("Password", "password", "password", "", " minlength=\"8\" placeholder=\"At least 8 characters\"") +
         error_line(error) + "<button type=\"submit\">Create organisation</button></form>";
}

Json neworg_page(http::Call& c) {
  check_org_invite(c.db, c.arg(1), c.now());
  answer(c, 200, "Found your organisation", org_form(c, c.arg(1), Json::object(), ""));
  return {};
}

Json neworg_post(http::Call& c) {
  std::string token = c.arg(1);
  check_org_invite(c.db, token, c.now());
  take_page_token(c, "neworg:" + token);
  try {
    // The three text fields are trimmed for the new organisation, but the password is not.
    accept_org_invite(c, token, fields::trim(text_of(c.body, "orgName")), fields::trim(text_of(c.body, "nick")),
                      fields::trim(text_of(c.body, "email")), text_of(c.body, "password"));
  } catch (const ApiError& e) {
    if (e.status() == 404 || e.status() == 410) throw;
    answer(c, e.status(), "Found your organisation", org_form(c, token, c.body, e.what()));
    return {};
  }
  answer(c, 200, "Organisation created",
         done("Organisation created — welcome to Orvane", "Sign in to Orvane with your email and password."));
  return {};
}

// ---- password reset ----

std::string reset_form(http::Call& c, const std::string& token, const std::string& error) {
  return "<h1>Set a new password</h1><p>Choose a new password for your Orvane sign-in. Your other sessions end when "
         "you save it.</p><form method=\"post\" action=\"/reset/" +
         html_escape(token) + "\">" + page_token(c, "reset:" + token) +
         field("New password", "password", "password", "", " minlength=\"8\" placeholder=\"At least 8 characters\"") +
         field("New password again", "again", "password", "", " minlength=\"8\"") + error_line(error) +
         "<button type=\"submit\">Save password</button></form>";
}

Json reset_page(http::Call& c) {
  live_reset_link(c.db, c.arg(1), c.now());
  answer(c, 200, "Set a new password", reset_form(c, c.arg(1), ""));
  return {};
}

Json reset_post(http::Call& c) {
  std::string token = c.arg(1);
  std::string password = text_of(c.body, "password");
  live_reset_link(c.db, token, c.now());
  take_page_token(c, "reset:" + token);
  try {
    // Compared inside the try block so that a mismatch draws the form again with a new token. The
    // reset link is not used up by it, because use_reset_link is not reached.
    if (password != text_of(c.body, "again")) bad_request("The two passwords differ.");
    use_reset_link(c, token, password);
  } catch (const ApiError& e) {
    if (e.status() == 404 || e.status() == 410) throw;
    answer(c, e.status(), "Set a new password", reset_form(c, token, e.what()));
    return {};
  }
  answer(c, 200, "Password changed", done("Password changed", "Sign in to Orvane with your new password."));
  return {};
}

// ---- stand-in payment gateway ----

std::string pay_form(http::Call& c, const Purchase& p) {
  // Pay and Cancel are two separate forms with the same address. Each carries its own token and a
  // hidden action field, by which checkout_post tells them apart.
  std::string to = "/pay/checkout/" + html_escape(p.id);
  // The price is shown in whole baht by integer division: 50000 satang prints as 500. The packs on
  // sale are all whole baht, so nothing is cut off.
  return "<h1>Orvane credits</h1><p>" + html_escape(p.org_name) + "</p><p class=\"amount\">฿" +
         std::to_string(p.thb_satang / 100) +
         "</p><p class=\"muted\">Stand-in payment page: no card is charged.</p><div class=\"row\">"
         "<form method=\"post\" action=\"" +
         to + "\">" + page_token(c, "pay:" + p.id) +
         "<input type=\"hidden\" name=\"action\" value=\"pay\"><button type=\"submit\">Pay</button></form>" +
         "<form method=\"post\" action=\"" + to + "\">" + page_token(c, "pay:" + p.id) +
         "<input type=\"hidden\" name=\"action\" value=\"cancel\"><button type=\"submit\" "
         "class=\"plain\">Cancel</button></form></div>";
}

Json checkout_page(http::Call& c) {
  Purchase p = find_purchase(c.db, c.arg(1));
  // A paid purchase gets a plain notice without buttons, so it cannot be paid again from here.
  if (p.status == "paid") {
    answer(c, 200, "Payment received", done("Payment received", "This purchase is already paid."));
  } else {
    answer(c, 200, "Pay for credits", pay_form(c, p));
  }
  return {};
}

Json checkout_post(http::Call& c) {
  std::string id = c.arg(1);
  std::string action = text_of(c.body, "action");
  Purchase p;
  {
    // The block ends the read transaction before settle_purchase is called, since that opens a
    // write transaction of its own.
    db::Transaction tx(c.db, db::Transaction::Kind::Read);
    p = find_purchase(c.db, id);
  }
  // A second "Pay" of a paid purchase changes nothing and lands on the
  // return page like the first.
  bool paid = p.status == "paid";
  // Without this exception a double click on Pay would show an error: the first post settles the
  // purchase and uses up the token, and the second would then get a 403. Cancel needs its token
  // even when the purchase is paid.
  if (!(paid && action == "pay")) take_page_token(c, "pay:" + id);
  if (action == "pay") {
    // Settling happens once only, however often it is asked.
    if (!paid) settle_purchase(c, id);
    // Only ever to this service's own return page.
    c.res.status = 303;
    c.res.set_header("Location", "/pay/return");
    c.res.set_content("", "text/plain");
    c.answered = true;
    return {};
  }
  // By now the token is used up, so a post with an unknown action needs a freshly opened page to
  // try again.
  if (action != "cancel") bad_request("Choose Pay or Cancel");
  answer(c, 200, "Payment cancelled",
         done("Payment cancelled", "Nothing was charged. You can close this tab and return to Orvane."));
  return {};
}

}  // namespace

void add_pages(http::Router& r) {
  using http::Access;
  // Showing a page hands out its form's one-time token, a write.
  http::Route show{.access = Access::Public, .writes = true, .page = true};
  // Shared by the posts that take a password. The checkout post below takes none and leaves out
  // the hashes flag.
  http::Route post{.access = Access::Public, .own_tx = true, .hashes = true, .page = true};
  r.get("/join/" + kToken, show, join_page);
  r.post("/join/" + kToken, post, join_post);
  r.post("/join/" + kToken + "/link", post, join_link_post);
  r.get("/neworg/" + kToken, show, neworg_page);
  r.post("/neworg/" + kToken, post, neworg_post);
  r.get("/reset/" + kToken, show, reset_page);
  r.post("/reset/" + kToken, post, reset_post);
  r.get("/pay/checkout/" + kToken, show, checkout_page);
  r.post("/pay/checkout/" + kToken, {.access = Access::Public, .own_tx = true, .page = true}, checkout_post);
  // Reads no purchase, so it shows the same text whoever opens it and however often.
  r.get("/pay/return", show, [](http::Call& c) -> Json {
    answer(c, 200, "Payment received",
           done("Payment received — you can return to Orvane", "Your credits land in Orvane in a moment."));
    return {};
  });
}

}  // namespace orv::api
