// The platform owner's console: GET /api/master/overview, the organisation
// invites (GET/POST /api/master/org-invites, DELETE .../{token}), grants
// (POST /api/master/orgs/{id}/credits), platform keys (PUT/DELETE
// /api/platform/keys/{provider}), users' e-mail and reset links
// (PUT /api/master/users/{id}/email, POST /api/master/users/{id}/reset-link),
// the tester wait-list (GET /api/applicants, PATCH /api/applicants/{id}) and
// the public application page /apply that fills it.
#include <cmath>
#include <filesystem>
#include <system_error>

#include "api/areas.hpp"
#include "api/joining.hpp"
#include "auth/rules.hpp"
#include "db/accounts.hpp"
#include "db/ledger.hpp"
#include "http/fields.hpp"
#include "http/html.hpp"
#include "media/store.hpp"
#include "money/key_store.hpp"
#include "money/keys.hpp"
#include "money/prices.hpp"
#include "util/clock.hpp"
#include "util/random.hpp"

namespace orv::api {

namespace {

using money::baht;
namespace fs = std::filesystem;

// Sizes are divided by 1024³ although the answer's fields say GB: 53,687,091,200 bytes show as 50.
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
// Keeps a grant at or below 10,000,000,000 satang, far inside int64_t, so the rounding in grant
// cannot overflow.
constexpr double kMaxGrantBaht = 1e8;
constexpr size_t kMinKey = 8;
constexpr size_t kMaxKey = 512;
// The brackets make the provider the route's first argument, which the key endpoints read as
// c.arg(1). Another provider name matches no route, so the handlers do not check it again.
const std::string kProvider = "(gemini|openai|seedance)";
// Allows the URL-safe characters a link token is made of, with the same 200 limit that the member
// invites use.
const std::string kInviteToken = "([A-Za-z0-9_-]{1,200})";

// Keeps one decimal: 12.34 becomes 123.4, then 123, then 12.3.
double round1(double v) { return std::round(v * 10) / 10; }

// Bytes under a folder (regular files only; unreadable entries are skipped).
uintmax_t folder_bytes(const fs::path& dir) {
  // The walk uses the error-code overloads, so file-system errors do not throw. A folder that
  // cannot be opened gives 0, and an error while stepping ends the walk with the sum so far.
  std::error_code ec;
  uintmax_t sum = 0;
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, so trouble with one entry does not end the walk.
    std::error_code fe;
    if (it->is_regular_file(fe)) sum += it->file_size(fe);
  }
  return sum;
}

// The data folder's file system and the media library's size; nothing when
// the file system cannot be asked.
Json disk_json(const std::string& data_dir) {
  std::error_code ec;
  fs::space_info sp = fs::space(data_dir, ec);
  if (ec) return nullptr;
  // The free figure is `available`, what an unprivileged process may use, which can be less than
  // all the free space. The media size is found by walking the whole library, so this call slows
  // down as the library grows.
  return {{"totalGB", round1(double(sp.capacity) / kGiB)},
          {"freeGB", round1(double(sp.available) / kGiB)},
          {"mediaGB", round1(double(folder_bytes(media::media_dir(data_dir))) / kGiB)}};
}

// Runs one user query per organisation and one cap lookup per user, so the work grows with the
// number of users on the platform.
Json overview(http::Call& c) {
  int64_t now = c.now();
  Json orgs = Json::array();
  auto o = c.db.query("SELECT id, name, plan, self FROM orgs ORDER BY created, rowid");
  while (o.step()) {
    std::string id = o.text(0);
    Json users = Json::array();
    // The left join keeps users who have no person yet, such as open invites; their email comes
    // out as null.
    auto u = c.db.query(
        "SELECT u.id, u.nick, u.role, u.status, p.email FROM users u LEFT JOIN persons p ON p.id = u.person_id "
        "WHERE u.org_id = ? AND u.status != 'removed' ORDER BY u.created, u.rowid",
        id);
    while (u.step()) {
      auto cap = db::cap_figures(c.db, u.text(0), now);
      // Any status other than "invited" is shown as "active"; removed users were already left out
      // by the query. Amounts are held in satang and turned into baht only here, for the answer.
      users.push_back({{"id", u.text(0)},
                       {"nick", u.text(1)},
                       {"role", u.text(2)},
                       {"status", u.text(3) == "invited" ? "invited" : "active"},
                       {"email", u.opt_text(4) ? Json(*u.opt_text(4)) : Json(nullptr)},
                       {"spentTHB", baht(cap.month_satang)},
                       {"capTHB", baht(cap.cap_satang)}});
    }
    orgs.push_back({{"id", id},
                    {"name", o.text(1)},
                    {"plan", o.text(2)},
                    {"balanceTHB", baht(db::org_balance_satang(c.db, id))},
                    {"spentTHB", baht(db::org_spent_satang(c.db, id))},
                    {"self", o.i64(3) != 0},
                    {"users", users}});
  }
  Json out = {{"orgs", orgs}};
  Json disk = disk_json(c.ctx.config.data_dir);
  // The field is left out, not sent as null, when the file system could not be asked.
  if (!disk.is_null()) out["disk"] = disk;
  return out;
}

// ---- organisation invites ----

std::string org_invite_link(http::Call& c, const std::string& token) { return c.ctx.origin + "/neworg/" + token; }

// Revoked invites are hidden, while used ones stay and carry the name of the organisation that was
// made with them.
Json list_org_invites(http::Call& c) {
  Json out = Json::array();
  auto q = c.db.query(
      "SELECT token, note, created, used, org_name FROM org_invites WHERE revoked = 0 ORDER BY created DESC, rowid "
      "DESC");
  while (q.step()) {
    Json row = {{"token", q.text(0)},
                {"link", org_invite_link(c, q.text(0))},
                {"note", q.text(1)},
                {"created", q.text(2)},
                {"used", q.i64(3) != 0}};
    if (q.opt_text(4)) row["orgName"] = *q.opt_text(4);
    out.push_back(row);
  }
  return out;
}

Json new_org_invite(http::Call& c) {
  std::string note = fields::opt_text(c.body, "note").value_or("");
  if (note.size() > 200) bad_request("The note is at most 200 characters");
  // The token itself never holds "neworg"; org_invite_link puts that text in the path, which is
  // how the interface tells these links from member invites and reset links.
  std::string token = new_link_token();
  // Columns not named here take the table's defaults. The invite counts as pending only while used
  // and revoked are 0, as check_org_invite and the list read them.
  c.db.exec("INSERT INTO org_invites (token, note, created) VALUES (?, ?, ?)", token, note, iso_utc(c.now()));
  return {{"token", token}};
}

// Revoking disables the link; a used invite stays in the list as used.
Json revoke_org_invite(http::Call& c) {
  // The conditions and the change are one statement, so an invite being used at the same moment
  // cannot slip in between. Unknown, used and already revoked tokens all change no row and get the
  // same 404.
  if (c.db.exec("UPDATE org_invites SET revoked = 1 WHERE token = ? AND used = 0 AND revoked = 0", c.arg(1)) != 1)
    not_found("No pending invite with that link");
  return {{"ok", true}};
}

// ---- grants ----

Json grant(http::Call& c) {
  std::string org_id = c.arg(1);
  auto q = c.db.query("SELECT 1 FROM orgs WHERE id = ?", org_id);
  if (!q.step()) not_found("No such organisation");
  // The type is tested before the value is read, so a number sent as text, such as "500", is
  // refused.
  if (!c.body.contains("thb") || !c.body["thb"].is_number()) bad_request("The field \"thb\" must be a number of baht");
  double thb = c.body["thb"].get<double>();
  // The finite test has to be there: NaN makes both comparisons false and would otherwise pass.
  if (!std::isfinite(thb) || thb <= 0 || thb > kMaxGrantBaht) bad_request("Grant a positive number of baht");
  // Rounds rather than truncates, because 0.29 * 100 is slightly under 29 in floating point and
  // would lose a satang.
  int64_t satang = std::llround(thb * 100);
  // A tiny amount passes the first test but rounds to nothing: 0.004 baht is 0.4 satang, which
  // becomes 0.
  if (satang <= 0) bad_request("Grant a positive number of baht");
  const Identity& me = c.me();
  std::string now = iso_utc(c.now());
  // The grant is recorded as a purchase that is already paid, with one timestamp for both created
  // and paid, next to the credit it adds below. The two writes belong together: the row explains
  // where the credit came from.
  c.db.exec(
      "INSERT INTO purchases (id, org_id, kind, status, thb_satang, user_id, by_nick, method, settle, created, paid) "
      "VALUES (?, ?, 'grant', 'paid', ?, ?, ?, 'grant', 'instant', ?, ?)",
      new_id(), org_id, satang, me.user_id, me.nick, now, now);
  c.db.exec("UPDATE orgs SET credit_satang = credit_satang + ? WHERE id = ?", satang, org_id);
  // Read after the update, so the notice and the answer both carry the balance with the grant
  // included.
  int64_t balance = db::org_balance_satang(c.db, org_id);
  c.notify(org_id, {{"type", "credits"}, {"balanceTHB", baht(balance)}});
  return {{"ok", true}, {"balanceTHB", baht(balance)}};
}

// ---- platform keys ----

Json put_key(http::Call& c) {
  std::string key = fields::text(c.body, "key");
  if (key.size() < kMinKey) bad_request("That does not look like a key");
  if (key.size() > kMaxKey) bad_request("That key is too long");
  // Accepts visible ASCII only, so a space or line break picked up inside a pasted key is refused.
  // Reading the bytes as unsigned makes those above 0x7f fail the upper bound instead of turning
  // negative.
  for (unsigned char ch : key)
    if (ch < 0x21 || ch > 0x7e) bad_request("That does not look like a key");
  money::store_key(c.db, c.ctx.config.data_dir, c.arg(1), key, iso_utc(c.now()));
  return {{"ok", true}, {"keys", money::keys_json(c.db, true)}};
}

Json delete_key(http::Call& c) {
  // The row count is not looked at, so deleting a key that is not stored also answers ok, with the
  // current key list.
  c.db.exec("DELETE FROM platform_keys WHERE provider = ?", c.arg(1));
  return {{"ok", true}, {"keys", money::keys_json(c.db, true)}};
}

// ---- users ----

struct PlatformUser {
  std::string nick;
  std::string status;
  // Empty until the invite is accepted, because accepting is what links the user to a person.
  std::optional<std::string> person_id;
};

// Removed users answer 404 just like unknown ids.
PlatformUser find_user(http::Call& c, const std::string& id) {
  auto q = c.db.query("SELECT nick, status, person_id FROM users WHERE id = ? AND status != 'removed'", id);
  if (!q.step()) not_found("No such user");
  return {q.text(0), q.text(1), q.opt_text(2)};
}

Json set_user_email(http::Call& c) {
  PlatformUser u = find_user(c, c.arg(1));
  // The email is stored on the person, so a user who has not joined has no row to hold it.
  if (!u.person_id) fail(409, "That user has not joined yet");
  std::string email = fields::text(c.body, "email");
  rules::check_email(email);
  // Passing the person's own id leaves them out of the search, so sending their present address
  // again is not a conflict.
  if (db::email_taken(c.db, email, *u.person_id)) fail(409, "That email belongs to another account");
  // Changes the address for the person, and so for all the organisations they belong to, not just
  // this membership.
  c.db.exec("UPDATE persons SET email = ? WHERE id = ?", email, *u.person_id);
  return {{"ok", true}};
}

Json user_reset_link(http::Call& c) {
  PlatformUser u = find_user(c, c.arg(1));
  if (u.status != "active" || !u.person_id) fail(409, "That user has not joined yet — send the invite instead");
  // The link resets the person's password, which their memberships share. Only its digest is
  // stored, so this answer is the one chance to copy it.
  std::string token = make_reset_link(c.db, *u.person_id, c.now());
  return {{"link", c.ctx.origin + "/reset/" + token}, {"nick", u.nick}};
}

// ---- the tester wait-list ----

Json list_applicants(http::Call& c) {
  Json out = Json::array();
  auto q = c.db.query(
      "SELECT id, created_at, name, email, phone, company, ctype, intention, status FROM applicants "
      "ORDER BY created_at DESC, rowid DESC");
  while (q.step()) {
    Json row = {{"id", q.text(0)},      {"created_at", q.text(1)}, {"name", q.text(2)},      {"email", q.text(3)},
                {"company", q.text(5)}, {"ctype", q.text(6)},      {"intention", q.text(7)}, {"status", q.text(8)}};
    // The phone is optional, so the field is absent when none was given.
    if (q.opt_text(4)) row["phone"] = *q.opt_text(4);
    out.push_back(row);
  }
  return out;
}

Json set_applicant(http::Call& c) {
  std::string status = fields::text(c.body, "status");
  if (status != "waiting" && status != "invited") bad_request("The status is \"waiting\" or \"invited\"");
  // SQLite counts a matched row even if its value stays the same, so sending the same status twice
  // still answers ok; only an unknown id gives 404.
  if (c.db.exec("UPDATE applicants SET status = ? WHERE id = ?", status, c.arg(1)) != 1) not_found("No such applicant");
  return {{"ok", true}};
}

// The application form's fields: name, label, input type, most characters, required.
struct ApplyField {
  const char* name;
  const char* label;
  const char* type;
  // Sent to the browser as maxlength and checked again in apply_post, since a request need not
  // come from the form.
  size_t max;
  // Enforced by apply_post alone; the form does not mark the field as required.
  bool required;
};
// Drives both the form and the checks, so its order is also the order in which problems are
// reported. The insert in apply_post names its columns itself: a new field needs adding there too.
constexpr ApplyField kApplyFields[] = {
    {"name", "Your name", "text", 120, true},
    {"email", "Email", "email", 200, true},
    {"phone", "Phone (optional)", "tel", 40, false},
    {"company", "Company", "text", 160, true},
    {"ctype", "Kind of company", "text", 80, true},
    {"intention", "What would you make with Orvane?", "textarea", 2000, true},
};

// A missing value, one that is not text and one of only spaces all read as empty, so the form can
// be built from an empty object or from whatever body was refused.
std::string body_text(const Json& body, const char* name) {
  auto it = body.find(name);
  return it != body.end() && it->is_string() ? std::string(fields::trim(it->get<std::string>())) : std::string();
}

// Shows the blank form and also a refused one, with the applicant's earlier entries filled in
// again.
std::string apply_form(const Json& values, const std::string& error) {
  using http::html_escape;
  std::string out =
      "<h1>Join the Orvane testers</h1><p class=\"muted\">Tell us about your studio; we invite testers in batches.</p>";
  if (!error.empty()) out += "<p class=\"err\" role=\"alert\">" + html_escape(error) + "</p>";
  out += "<form method=\"post\" action=\"/apply\">";
  for (const auto& f : kApplyFields) {
    // Escaped because it repeats what the visitor typed: a quote mark would otherwise end the
    // value attribute, and a tag would become part of the page.
    std::string v = html_escape(body_text(values, f.name));
    std::string max = std::to_string(f.max);
    const std::string name = f.name;
    const bool area = std::string(f.type) == "textarea";
    out += "<label for=\"";
    out += name;
    out += "\">";
    out += html_escape(f.label);
    out += "</label>";
    out += area ? "<textarea id=\"" : "<input id=\"";
    out += name;
    out += "\" name=\"";
    out += name;
    // The pieces below begin with the quote that closes the attribute before them, so they cannot
    // be reordered or dropped singly. A textarea takes its text between the tags, an input in its
    // value attribute.
    if (!area) {
      out += "\" type=\"";
      out += f.type;
    }
    out += "\" maxlength=\"";
    out += max;
    if (area) {
      out += "\" rows=\"4\">";
      out += v;
      out += "</textarea>";
    } else {
      out += "\" value=\"";
      out += v;
      out += "\">";
    }
  }
  return out + "<button type=\"submit\">Apply</button></form>";
}

Json apply_page(http::Call& c) {
  http::write_page(c.res, 200, "Apply to test Orvane", apply_form(Json::object(), ""));
  // The page is already written to the response, so the empty Json returned next is not the
  // answer.
  c.answered = true;
  return {};
}

// Entries are stored as the text they are; the console shows them as text.
Json apply_post(http::Call& c) {
  // Refusals go through here: the form comes back with the entries kept, the reason on top and a
  // matching status.
  auto again = [&](int status, const std::string& error) {
    http::write_page(c.res, status, "Apply to test Orvane", apply_form(c.body, error));
    c.answered = true;
    return Json();
  };
  // Counted before anything is checked, so refused applications use up the allowance of an address
  // as well.
  if (!c.ctx.sign_in_guard.apply.allow("addr:" + c.req.remote_addr, c.now()))
    return again(429, "Too many applications from here — try again in a minute");
  for (const auto& f : kApplyFields) {
    // Checks the same trimmed text that is stored later, so a name of only spaces counts as
    // missing.
    std::string v = body_text(c.body, f.name);
    if (f.required && v.empty()) return again(400, std::string("Please fill in: ") + f.label);
    if (v.size() > f.max) return again(400, std::string("Too long: ") + f.label);
  }
  std::string email = body_text(c.body, "email");
  // Caught here so the visitor sees the reason on the form they were filling in.
  try {
    rules::check_email(email);
  } catch (const ApiError& e) {
    return again(400, e.what());
  }
  std::string phone = body_text(c.body, "phone");
  // An empty phone is stored as null, which list_applicants relies on to leave it out. The status
  // is not given, so a new entry takes the table's default.
  c.db.exec(
      "INSERT INTO applicants (id, created_at, name, email, phone, company, ctype, intention) VALUES (?, ?, ?, ?, ?, "
      "?, ?, "
      "?)",
      new_id(), iso_utc(c.now()), body_text(c.body, "name"), email,
      phone.empty() ? std::optional<std::string>() : std::optional<std::string>(phone), body_text(c.body, "company"),
      body_text(c.body, "ctype"), body_text(c.body, "intention"));
  http::write_page(c.res, 200, "Thank you",
                   "<h1>Thank you</h1><p>You are on the list. We will write when the next testing batch opens.</p>");
  c.answered = true;
  return {};
}

}  // namespace

void add_master(http::Router& r) {
  using http::Access;
  const http::Route read{.access = Access::Owner};
  // Handlers that change data are registered with `writes`, the plain listings without it.
  const http::Route write{.access = Access::Owner, .writes = true};
  r.get("/api/master/overview", read, overview);
  r.get("/api/master/org-invites", read, list_org_invites);
  r.post("/api/master/org-invites", write, new_org_invite);
  r.del("/api/master/org-invites/" + kInviteToken, write, revoke_org_invite);
  r.post(std::string("/api/master/orgs/") + http::kId + "/credits", write, grant);
  r.put("/api/platform/keys/" + kProvider, write, put_key);
  r.del("/api/platform/keys/" + kProvider, write, delete_key);
  r.put(std::string("/api/master/users/") + http::kId + "/email", write, set_user_email);
  r.post(std::string("/api/master/users/") + http::kId + "/reset-link", write, user_reset_link);
  r.get("/api/applicants", read, list_applicants);
  r.patch(std::string("/api/applicants/") + http::kId, write, set_applicant);
  r.get("/apply", {.access = Access::Public, .page = true}, apply_page);
  // Open to visitors without an account, so the body is held to 16,384 bytes. That leaves room for
  // a full form: the limits add up to 2,600 bytes, or 7,800 if all of them are percent-encoded.
  r.post("/apply", {.access = Access::Public, .writes = true, .max_body = 16u << 10, .page = true}, apply_post);
}

}  // namespace orv::api
