// The access rights of every endpoint, as one table: each row is an endpoint,
// each column who asks — signed out, a member, a manager and the platform
// owner of the organisation that owns the records, and a member of another
// organisation.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "db/library.hpp"
#include "harness.hpp"
#include "media/store.hpp"
#include "sim/image.hpp"
#include "util/clock.hpp"

namespace orv::test {
namespace {

// The values 0 to 4 index both kWho and the expected statuses of a table row, so the three must
// keep the same order.
enum Who { Out, Member, Manager, Owner, Stranger };
const char* kWho[] = {"signed out", "member", "manager", "owner", "other organisation"};

// Everything the table asks about, made once and shared by all its rows. Members are initialised
// in the order written and most use earlier ones: the project needs the manager's token, and the
// entity, media and render need the project. Moving one above what it uses would read a member
// that is not set up yet.
struct Platform {
  // Two test-only routes stand in for the manager-only and owner-only actions
  // later areas add, so the table covers every access level.
  TestServer s{Config{}, [](http::Router& r) {
                 // The handler checks nothing itself, so a refusal on this route can come just
                 // from the access level it was registered with.
                 r.post("/api/test/manager-only", {.access = http::Access::Manager, .writes = true}, [](http::Call&) {
                   return Json{{"ok", true}};
                 });
                 r.post("/api/test/owner-only", {.access = http::Access::Owner, .writes = true}, [](http::Call&) {
                   return Json{{"ok", true}};
                 });
               }};
  // Owner, manager and member share one organisation, so their columns differ by role alone. The
  // stranger is a plain member elsewhere, which gives 404 for this organisation's records and 403
  // where a higher role is needed.
  Account owner = s.register_owner("Ostrand Films", "owner");
  Account manager = s.add_user(owner.org_id, "mali", "manager");
  Account member = s.add_user(owner.org_id, "niran", "member");
  std::string other_org = s.add_org("Northwind");
  Account stranger = s.add_user(other_org, "dao", "member");
  std::string project = s.post("/api/projects", {{"name", "Shared"}}, manager.token).body["id"];
  std::string folder = s.post("/api/project-folders", {{"name", "Folder"}}, manager.token).body["id"];
  std::string entity = new_entity("Joe");
  // A media file of the organisation's project.
  std::string media = [this] {
    // The stored bytes are the word "picture" and no real image, which is enough for a row that
    // compares statuses. The result is used as the address in the media row.
    media::Store store(media::media_dir(s.service().config().data_dir));
    auto conn = s.service().context().db.acquire();
    return media::add_media(*conn, store, store.put("picture", "jpg"), owner.org_id, project, iso_utc(0));
  }();

  // A purchase waiting for payment, and one paid on the checkout page.
  std::string purchase = s.post("/api/org/credits/checkout", {{"thb", 500}}, manager.token).body["purchaseId"];
  // Pays the way a browser would: open a checkout, take the one-time token from the page, then
  // post the form with it. Without that token the post is a 403, as the checkout row of the table
  // shows, and the receipt row needs a purchase that has been paid.
  std::string paid_purchase = [this] {
    std::string id = s.post("/api/org/credits/checkout", {{"thb", 200}}, manager.token).body["purchaseId"];
    std::string pt = page_form_token(s.client().Get("/pay/checkout/" + id)->body);
    s.client().Post("/pay/checkout/" + id, "action=pay&pt=" + pt, "application/x-www-form-urlencoded");
    return id;
  }();
  // Shared by the three helpers below, so the ids and nicks they build never repeat: ap1, joiner2,
  // leaver3 and so on, in whatever order they are called.
  int invites = 0;

  // A waiting applicant on the tester wait-list.
  std::string applicant() {
    // Inserted straight into the database, so the applicant does not depend on the public form,
    // which has a row of its own.
    auto conn = s.service().context().db.acquire();
    std::string id = "ap" + std::to_string(++invites);
    conn->exec(
        "INSERT INTO applicants (id, created_at, name, email, company, ctype, intention) VALUES (?, ?, 'A', "
        "'a@x.test', 'C', 'studio', 'films')",
        id, iso_utc(0));
    return id;
  }

  // A fresh invite link (member invites are single use).
  std::string invite() {
    // Makes a new member and answers the invite token. The rows that use it build their path again
    // for each caller, so each of them meets an unused link.
    return s
        .post("/api/org/members", {{"nick", "joiner" + std::to_string(++invites)}, {"role", "member"}}, manager.token)
        .body["inviteToken"];
  }
  // Somebody to remove. Deleting one of the accounts above instead would break that caller's
  // sign-in for the rest of the table.
  std::string invited_id() {
    return s
        .post("/api/org/members", {{"nick", "leaver" + std::to_string(++invites)}, {"role", "member"}}, manager.token)
        .body["id"];
  }

  // Credit for the generation rows, and records of each run kind to ask for.
  bool funded = [this] {
    auto conn = s.service().context().db.acquire();
    // 100000000 satang is 1,000,000 baht, plenty for the generation rows, which expect 200 and
    // would not get it from an organisation without credit. The returned bool has no use of its
    // own; it lets this run as part of construction.
    conn->exec("UPDATE orgs SET credit_satang = 100000000 WHERE id = ?", owner.org_id);
    return true;
  }();
  // Added as failed on purpose: sharing it or taking a still from it must be a 400 for those who
  // may see it, and a 404 for the stranger.
  std::string render = [this] {
    auto conn = s.service().context().db.acquire();
    db::NewRender r;
    r.project_id = project;
    r.name = "Clip";
    r.status = "failed";
    r.created = iso_utc(0);
    return db::add_render(*conn, r);
  }();
  // An uploaded picture of the project (clearance asks about it).
  std::string picture = [this] {
    auto conn = s.service().context().db.acquire();
    db::NewAsset a;
    a.project_id = project;
    a.cat = "characters";
    a.name = "Upload";
    // The address is just text in the record; no file is stored for it, as the rows on this
    // picture need the record alone.
    a.url = a.file = "/media/none.jpg";
    a.meta = {{"kind", "image"}, {"created", iso_utc(0)}};
    return db::add_asset(*conn, a);
  }();
  // Kept apart from the picture above because the table deletes this one. Three callers delete the
  // same id and each expects 200, and a later row still sets a mark on it, so deleting must leave
  // the record in place.
  std::string asset = [this] {
    auto conn = s.service().context().db.acquire();
    db::NewAsset a;
    a.project_id = project;
    a.cat = "stills";
    a.name = "Still";
    a.url = a.file = "/media/still.jpg";
    a.meta = {{"kind", "image"}, {"created", iso_utc(0)}};
    return db::add_asset(*conn, a);
  }();
  // A new job for each call, because the row that uses it deletes the job.
  std::string failed_job() {
    auto conn = s.service().context().db.acquire();
    db::NewJob j;
    j.project_id = project;
    j.status = "failed";
    j.category = "stills";
    j.created = iso_utc(0);
    return db::add_job(*conn, j);
  }

  // Called during construction for the entity member and later by the delete row. It uses the
  // project and the manager's token, so both must be set up before the first call.
  std::string new_entity(const std::string& name) {
    return s.post("/api/projects/" + project + "/entities", {{"category", "characters"}, {"name", name}}, manager.token)
        .body["id"];
  }

  // Signed out has no account and gives null, which callers must handle. The other pointers lead
  // into this object and are good for as long as it lives.
  const Account* account(Who w) const {
    switch (w) {
      case Member:
        return &member;
      case Manager:
        return &manager;
      case Owner:
        return &owner;
      case Stranger:
        return &stranger;
      default:
        return nullptr;
    }
  }
};

// Opens the stream and answers its status as soon as the head arrives.
int stream_status(TestServer& s, const std::string& token) {
  // The event stream stays open, so an ordinary request would wait for an end that does not come.
  // This one looks at the head and then breaks off.
  auto c = s.client();
  httplib::Headers h;
  // An empty token sends no header at all, which is how the signed-out caller is played.
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  int status = 0;
  auto res = c.Get(
      "/api/events", h,
      [&](const httplib::Response& r) {
        // The status is saved here because breaking off makes the request itself count as failed,
        // and its result then holds no response to read it from.
        status = r.status;
        return r.status != 200;  // stop reading an open stream
      },
      [&](const char*, size_t) { return false; });
  // Falls back to the result when the head was never seen; 0 means that no answer came at all.
  return status ? status : (res ? res->status : 0);
}

TEST(Rights, EveryEndpointForEveryKindOfCaller) {
  Platform p;
  // Keeps emails and nicks different from one cell to the next, since several rows would otherwise
  // send the same value for each caller.
  int counter = 0;
  using Body = std::function<Json(const Account*)>;
  // A null body is sent as no body, which is not the same as the empty object some rows send to
  // reach the input checks.
  auto none = [](const Account*) { return Json(); };
  // One line of the rights table. The body is a function of the caller, so a row can send the
  // caller's own id or nick. A 401 in the first column also says that the route is not public,
  // which is compared with its registration below.
  struct Row {
    std::string method;
    // A function and not a string, because it is called anew for each cell. Rows that use up their
    // record make another one here: each path is built six times, once for the route check and
    // once for each of the five callers.
    std::function<std::string()> path;
    Body body;
    std::array<int, 5> expect;  // Out, Member, Manager, Owner, Stranger
  };
  // Wraps a constant address as a path function. The inner lambda holds its own copy of the text,
  // so it stays good after this call returns.
  auto fixed = [](std::string s) { return [s] { return s; }; };
  // Rows run from top to bottom on one shared platform, and what a row changes stays changed for
  // those after it. A new row must therefore leave the shared records as it found them, or work on
  // one made for it.
  std::vector<Row> rows = {
      {"GET", fixed("/api/health"), none, {200, 200, 200, 200, 200}},
      {"POST",
       fixed("/api/log"),
       [](const Account*) {
         return Json{{"msg", "hello"}};
       },
       {200, 200, 200, 200, 200}},
      {"POST",
       fixed("/api/register"),
       [](const Account*) {
         // The body is complete, so the 403 is a refusal of registration itself and not of its
         // input. Setting up the platform has already registered an owner.
         return Json{{"orgName", "Again"}, {"nick", "again"}, {"email", "a@x.test"}, {"password", "12345678"}};
       },
       {403, 403, 403, 403, 403}},
      {"POST",
       fixed("/api/login"),
       [&](const Account*) {
         return Json{{"login", "mali"}, {"password", p.manager.password}};
       },
       {200, 200, 200, 200, 200}},
      {"POST",
       fixed("/api/forgot"),
       [](const Account*) {
         return Json{{"login", "niran"}};
       },
       {200, 200, 200, 200, 200}},
      {"GET", fixed("/api/appver"), none, {200, 200, 200, 200, 200}},
      {"GET", fixed("/api/update/linux/x86_64/0.0.169"), none, {204, 204, 204, 204, 204}},
      {"GET", fixed("/download"), none, {200, 200, 200, 200, 200}},
      {"GET", fixed("/updates/orvane-linux-x86_64-9.9.9"), none, {404, 404, 404, 404, 404}},
      {"GET", fixed("/v1/latest?from=USD&to=THB"), none, {200, 200, 200, 200, 200}},
      {"GET", fixed("/api/me"), none, {401, 200, 200, 200, 200}},
      {"POST",
       fixed("/api/me/email"),
       [&](const Account*) {
         return Json{{"email", "new" + std::to_string(++counter) + "@x.test"}};
       },
       {401, 200, 200, 200, 200}},
      {"POST",
       fixed("/api/me/nick"),
       [](const Account* a) {
         // Callers rename themselves to the login they already have, so the later sign-ins by
         // login still find them.
         return Json{{"nick", a ? a->login : "someone"}};
       },
       {401, 200, 200, 200, 200}},
      // Authentication comes before input checks: an empty body is a 400 only
      // for someone signed in.
      {"POST", fixed("/api/me/merge"), [](const Account*) { return Json::object(); }, {401, 400, 400, 400, 400}},
      // Switching to the membership one is signed in to is refused; switches
      // between organisations have their own tests.
      {"POST",
       fixed("/api/login/switch"),
       [](const Account* a) {
         return Json{{"userId", a ? a->user_id : "x"}};
       },
       {401, 400, 400, 400, 400}},
      {"POST", fixed("/api/logout"), none, {401, 200, 200, 200, 200}},
      {"GET", fixed("/api/projects"), none, {401, 200, 200, 200, 200}},
      {"POST",
       fixed("/api/projects"),
       [](const Account*) {
         return Json{{"name", "New"}};
       },
       {401, 200, 200, 200, 200}},
      {"GET", [&] { return "/api/projects/" + p.project; }, none, {401, 200, 200, 200, 404}},
      {"PATCH",
       [&] { return "/api/projects/" + p.project; },
       [](const Account*) {
         // The name sent is the one the project already has, so the record is the same after the
         // row; the folder and entity patches below do likewise.
         return Json{{"name", "Shared"}};
       },
       {401, 200, 200, 200, 404}},
      {"PATCH",
       [&] { return "/api/projects/" + p.project; },
       [&](const Account*) {
         return Json{{"folderId", p.folder}};
       },
       {401, 200, 200, 200, 404}},
      {"GET", fixed("/api/project-folders"), none, {401, 200, 200, 200, 200}},
      {"POST",
       fixed("/api/project-folders"),
       [](const Account*) {
         return Json{{"name", "F"}};
       },
       {401, 200, 200, 200, 200}},
      {"PATCH",
       [&] { return "/api/project-folders/" + p.folder; },
       [](const Account*) {
         return Json{{"name", "Folder"}};
       },
       {401, 200, 200, 200, 404}},
      {"DELETE",
       [&] {
         // The manager makes a folder for each cell. The stranger's 404 is thus about a folder
         // that does exist, and the next caller does not meet one that is already gone.
         return "/api/project-folders/" +
                p.s.post("/api/project-folders", {{"name", "Doomed"}}, p.manager.token).body["id"].get<std::string>();
       },
       none,
       {401, 200, 200, 200, 404}},
      {"POST",
       [&] { return "/api/projects/" + p.project + "/entities"; },
       [](const Account*) {
         return Json{{"category", "characters"}, {"name", "Kim"}};
       },
       {401, 200, 200, 200, 404}},
      {"PATCH",
       [&] { return "/api/entities/" + p.entity; },
       [](const Account*) {
         return Json{{"name", "Joe"}};
       },
       {401, 200, 200, 200, 404}},
      {"DELETE", [&] { return "/api/entities/" + p.new_entity("Doomed"); }, none, {401, 200, 200, 200, 404}},
      {"POST",
       [&] { return "/api/projects/" + p.project + "/assets"; },
       [](const Account*) {
         // A real 8 x 8 image is encoded, so the upload gets past any check of its content and the
         // row measures rights.
         sim::Image img(8, 8);
         std::string png = sim::encode_png(img);
         // The length macro counts a closing zero byte: 10 bytes of input need 16 characters and 1
         // more, so 17. The encoder writes that zero too.
         std::string text(sodium_base64_ENCODED_LEN(png.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
         sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(png.data()), png.size(),
                           sodium_base64_VARIANT_ORIGINAL);
         // Drops the closing zero, which would otherwise travel inside the JSON text as part of
         // the data.
         text.pop_back();
         return Json{{"name", "dot"}, {"category", "other"}, {"base64", text}, {"mime", "image/png"}};
       },
       {401, 200, 200, 200, 404}},
      {"POST",
       [&] { return "/api/projects/" + p.project + "/drafts"; },
       [](const Account*) {
         return Json{{"category", "stills"}, {"prompt", "A quiet harbour"}};
       },
       {401, 200, 200, 200, 404}},
      {"DELETE",
       [&] {
         return "/api/drafts/" + p.s.post("/api/projects/" + p.project + "/drafts",
                                          {{"category", "stills"}, {"prompt", "Doomed"}}, p.manager.token)
                                     .body["id"]
                                     .get<std::string>();
       },
       none,
       {401, 200, 200, 200, 404}},
      {"POST",
       fixed("/api/translate"),
       [](const Account*) {
         return Json{{"text", "ทะเล"}};
       },
       {401, 200, 200, 200, 200}},
      {"GET", fixed("/api/models"), none, {401, 200, 200, 200, 200}},
      {"GET", fixed("/api/ledger"), none, {401, 200, 200, 200, 200}},
      {"GET", [&] { return p.media; }, none, {401, 200, 200, 200, 404}},
      {"GET", fixed("/api/org"), none, {401, 200, 200, 200, 200}},
      {"GET", fixed("/api/org/keys"), none, {401, 200, 200, 200, 200}},
      {"POST",
       fixed("/api/org/members"),
       [&](const Account*) {
         // The nick has to be new for each cell. The stranger gets 403 here and not 404, because
         // the address names no record and the role alone decides.
         return Json{{"nick", "invitee" + std::to_string(++counter)}, {"role", "member"}, {"capTHB", 150}};
       },
       {401, 403, 200, 200, 403}},
      {"PATCH",
       [&] { return "/api/org/members/" + p.member.user_id; },
       [](const Account*) {
         return Json{{"capTHB", 25}};
       },
       {401, 403, 200, 200, 403}},
      {"DELETE", [&] { return "/api/org/members/" + p.invited_id(); }, none, {401, 403, 200, 200, 403}},
      {"POST", [&] { return "/api/org/members/" + p.member.user_id + "/reset-link"; }, none, {401, 403, 200, 200, 403}},
      {"POST",
       [&] { return "/api/invite/" + p.invite(); },
       [](const Account*) {
         return Json{{"password", "joining-pass"}};
       },
       {200, 200, 200, 200, 200}},
      {"POST",
       fixed("/api/invite/unknown/link"),
       [](const Account*) {
         // No link has this token, so the answer is 404 for whoever asks, signed in or not.
         return Json{{"login", "niran"}, {"password", "whatever-pass"}};
       },
       {404, 404, 404, 404, 404}},
      {"POST",
       fixed("/api/org-invites/unknown"),
       [](const Account*) {
         return Json{{"orgName", "New"}, {"nick", "newbie"}, {"email", "n@x.test"}, {"password", "12345678"}};
       },
       {404, 404, 404, 404, 404}},
      {"POST",
       fixed("/api/org/credits/checkout"),
       [](const Account*) {
         // Starting a purchase takes a manager, while confirming one, in the next row, is open to
         // any member of the organisation that made it.
         return Json{{"thb", 200}};
       },
       {401, 403, 200, 200, 403}},
      {"POST",
       fixed("/api/org/credits/confirm"),
       [&](const Account*) {
         // This purchase is never paid in the test, so a plain 200 for its own organisation shows
         // that confirming early is not an error.
         return Json{{"purchaseId", p.purchase}};
       },
       {401, 200, 200, 200, 404}},
      {"GET", fixed("/api/org/credits/history"), none, {401, 200, 200, 200, 200}},
      {"GET", [&] { return "/api/org/credits/receipts/" + p.paid_purchase; }, none, {401, 200, 200, 200, 404}},
      {"GET", [&] { return "/join/" + p.invite(); }, none, {200, 200, 200, 200, 200}},
      // Page forms need the one-time token their page handed out.
      {"POST",
       [&] { return "/join/" + p.invite(); },
       [](const Account*) {
         // The same password is accepted by the invite row above. Here the page's one-time token
         // is lacking, and that alone makes it a 403, for the signed out as for the rest.
         return Json{{"password", "joining-pass"}};
       },
       {403, 403, 403, 403, 403}},
      {"POST", fixed("/join/unknown/link"), none, {404, 404, 404, 404, 404}},
      {"GET", fixed("/neworg/unknown"), none, {404, 404, 404, 404, 404}},
      {"POST", fixed("/neworg/unknown"), none, {404, 404, 404, 404, 404}},
      {"GET", fixed("/reset/unknown"), none, {404, 404, 404, 404, 404}},
      {"POST", fixed("/reset/unknown"), none, {404, 404, 404, 404, 404}},
      {"GET", [&] { return "/pay/checkout/" + p.purchase; }, none, {200, 200, 200, 200, 200}},
      {"POST",
       [&] { return "/pay/checkout/" + p.purchase; },
       [](const Account*) {
         // Without the page's token the cancel is refused, so the purchase is still open for the
         // callers that follow.
         return Json{{"action", "cancel"}};
       },
       {403, 403, 403, 403, 403}},
      {"GET", fixed("/pay/return"), none, {200, 200, 200, 200, 200}},
      {"POST",
       [&] { return "/api/projects/" + p.project + "/generate/images"; },
       [](const Account*) {
         // The 200 depends on the credit given to the organisation during set-up.
         return Json{{"prompt", "a red lantern"}, {"category", "stills"}};
       },
       {401, 200, 200, 200, 404}},
      {"POST",
       [&] { return "/api/projects/" + p.project + "/generate/video"; },
       [](const Account*) {
         return Json{{"prompt", "a slow dolly in"}, {"resolution", "480p"}, {"duration", 4}};
       },
       {401, 200, 200, 200, 404}},
      {"POST",
       fixed("/api/assistant"),
       [&](const Account*) {
         // The project is named in the body and not in the address, and still the stranger gets
         // 404: the rights check has to look there as well.
         return Json{{"projectId", p.project},
                     {"section", "stills"},
                     {"messages", Json::array({Json{{"role", "user"}, {"content", "a red lantern"}}})}};
       },
       {401, 200, 200, 200, 404}},
      {"GET", [&] { return "/api/projects/" + p.project + "/jobs"; }, none, {401, 200, 200, 200, 404}},
      {"DELETE", [&] { return "/api/jobs/" + p.failed_job(); }, none, {401, 200, 200, 200, 404}},
      {"GET", [&] { return "/api/renders/" + p.render; }, none, {401, 200, 200, 200, 404}},
      // Brush edit checks its input after the rights: an empty body is a 400.
      {"POST",
       [&] { return "/api/projects/" + p.project + "/edit-image"; },
       [](const Account*) { return Json::object(); },
       {401, 400, 400, 400, 404}},
      {"POST", [&] { return "/api/assets/" + p.picture + "/eligibility"; }, none, {401, 200, 200, 200, 404}},
      {"POST",
       [&] { return "/api/assets/" + p.picture + "/synthetic"; },
       [](const Account*) {
         return Json{{"synthetic", false}};
       },
       {401, 200, 200, 200, 404}},
      {"PATCH",
       [&] { return "/api/assets/" + p.asset; },
       [](const Account*) {
         return Json{{"removed", false}};
       },
       {401, 200, 200, 200, 404}},
      {"DELETE", [&] { return "/api/assets/" + p.asset; }, none, {401, 200, 200, 200, 404}},
      {"PATCH",
       [&] { return "/api/renders/" + p.render; },
       [](const Account*) {
         // Restores a render that is not removed, so nothing changes. The delete row after it
         // leaves the record too, since sharing and still-frame below expect 400 for it and not
         // 404.
         return Json{{"removed", false}};
       },
       {401, 200, 200, 200, 404}},
      {"DELETE", [&] { return "/api/renders/" + p.render; }, none, {401, 200, 200, 200, 404}},
      {"PUT",
       [&] { return "/api/marks/" + p.asset; },
       [](const Account*) {
         return Json{{"color", "red"}};
       },
       {401, 200, 200, 200, 404}},
      // The render is a failed one: only finished clips are shared or captured.
      {"POST", [&] { return "/api/renders/" + p.render + "/share"; }, none, {401, 400, 400, 400, 404}},
      {"POST",
       [&] { return "/api/projects/" + p.project + "/still-frame"; },
       [&](const Account*) {
         return Json{{"renderId", p.render}, {"t", 1}};
       },
       {401, 400, 400, 400, 404}},
      {"GET", fixed("/share/unknownunknownunknown"), none, {404, 404, 404, 404, 404}},
      {"GET", fixed("/share/unknownunknownunknown/clip"), none, {404, 404, 404, 404, 404}},
      // Report documents, with the token in the address.
      {"GET", fixed("/api/reports/usage.pdf"), none, {401, 403, 200, 200, 403}},
      {"GET", fixed("/api/reports/organization.pdf"), none, {401, 200, 200, 200, 200}},
      {"GET", fixed("/api/reports/platform.pdf"), none, {401, 403, 403, 200, 403}},
      // The platform owner's console and the public wait-list form.
      {"GET", fixed("/api/master/overview"), none, {401, 403, 403, 200, 403}},
      {"GET", fixed("/api/master/org-invites"), none, {401, 403, 403, 200, 403}},
      {"POST",
       fixed("/api/master/org-invites"),
       [](const Account*) {
         return Json{{"note", ""}};
       },
       {401, 403, 403, 200, 403}},
      {"DELETE",
       [&] {
         // The owner makes an invite for each cell and its token goes into the address, so the
         // owner's delete does not depend on who asked before.
         return "/api/master/org-invites/" +
                p.s.post("/api/master/org-invites", {{"note", ""}}, p.owner.token).body["token"].get<std::string>();
       },
       none,
       {401, 403, 403, 200, 403}},
      {"POST",
       [&] { return "/api/master/orgs/" + p.other_org + "/credits"; },
       [](const Account*) {
         // The credit goes to the other organisation: the platform owner acts across
         // organisations, while the stranger, who belongs to the one receiving it, is refused.
         return Json{{"thb", 10}};
       },
       {401, 403, 403, 200, 403}},
      {"PUT",
       fixed("/api/platform/keys/gemini"),
       [](const Account*) { return Json{{"key", "test-key-0123456789"}}; },
       {401, 403, 403, 200, 403}},
      {"DELETE", fixed("/api/platform/keys/openai"), none, {401, 403, 403, 200, 403}},
      {"PUT",
       [&] { return "/api/master/users/" + p.stranger.user_id + "/email"; },
       [&](const Account*) {
         // Changes the stranger's address and not the login, so the stranger can still sign in for
         // the cells after this one.
         return Json{{"email", "dao" + std::to_string(++counter) + "@x.test"}};
       },
       {401, 403, 403, 200, 403}},
      {"POST",
       [&] { return "/api/master/users/" + p.member.user_id + "/reset-link"; },
       none,
       {401, 403, 403, 200, 403}},
      {"GET", fixed("/api/applicants"), none, {401, 403, 403, 200, 403}},
      {"PATCH",
       [&] { return "/api/applicants/" + p.applicant(); },
       [](const Account*) {
         return Json{{"status", "invited"}};
       },
       {401, 403, 403, 200, 403}},
      {"GET", fixed("/apply"), none, {200, 200, 200, 200, 200}},
      {"POST", fixed("/apply"), none, {400, 400, 400, 400, 400}},
      {"POST", fixed("/api/test/manager-only"), none, {401, 403, 200, 200, 403}},
      {"POST", fixed("/api/test/owner-only"), none, {401, 403, 403, 200, 403}},
  };

  const http::Router& router = p.s.service().router();
  // The event stream is entered by hand because it cannot be a row; stream_status asks for it at
  // the end. Without this entry the coverage check below would report it as having no row.
  std::vector<std::pair<std::string, std::string>> asked = {{"GET", "/api/events"}};
  for (const auto& row : rows) {
    std::string first_path = row.path();
    asked.emplace_back(row.method, first_path);
    // The table agrees with the access each route was registered with.
    const http::RouteEntry* entry = router.find(row.method, first_path.substr(0, first_path.find('?')));
    // The route is looked up without its query part. A null here means that the row names an
    // address the router does not know, and the checks below would follow that pointer.
    ASSERT_NE(entry, nullptr) << row.method << " " << first_path << " is not a route";
    SCOPED_TRACE(row.method + " " + entry->pattern);
    // Public and a first column without 401 must go together. /api/projects has 401 and so may not
    // be public; /api/register has 403, which is a refusal for another reason, and must be.
    EXPECT_EQ(entry->route.access == http::Access::Public, row.expect[Out] != 401);
    // Checked in one direction: a manager route has to refuse members, but a 403 for members does
    // not have to mean a manager route, since a handler may refuse by itself.
    if (entry->route.access == http::Access::Manager) {
      EXPECT_EQ(row.expect[Member], 403);
    }
    if (entry->route.access == http::Access::Owner) {
      EXPECT_EQ(row.expect[Manager], 403);
    }
  }

  // Every route has at least one row: a new endpoint cannot ship without its
  // rights.
  for (const auto& entry : router.routes()) {
    // A route counts as covered when a row has its method and the whole path fits its pattern, so
    // a row for a longer address does not cover a shorter route.
    bool covered = std::any_of(asked.begin(), asked.end(), [&](const auto& a) {
      return a.first == entry.method && std::regex_match(a.second.substr(0, a.second.find('?')), entry.re);
    });
    EXPECT_TRUE(covered) << entry.method << " " << entry.pattern << " (" << http::access_name(entry.route.access)
                         << ") has no row in the rights table";
  }

  for (const auto& row : rows) {
    for (Who w : {Out, Member, Manager, Owner, Stranger}) {
      const Account* a = p.account(w);
      // A fresh session for every cell: sign-out and switch end theirs.
      std::string token = a ? p.s.sign_in(a->login, a->password) : "";
      // Built again for this cell, so it can differ from the path used in the route check and from
      // the one the last caller saw.
      std::string path = row.path();
      Json body = row.body(a);
      // A null body becomes an empty request, while an empty object is sent as {}.
      Reply r = p.s.send(row.method, path, token, body.is_null() ? "" : body.dump());
      SCOPED_TRACE(row.method + " " + path + " as " + kWho[w]);
      EXPECT_EQ(r.status, row.expect[w]) << r.text;
      // Browser pages answer their refusals as HTML, everything else as JSON.
      const http::RouteEntry* entry = router.find(row.method, path.substr(0, path.find('?')));
      // The route is looked up again for this cell's path, and page routes are left out because
      // they answer people in a browser. Other refusals must carry a text under "error".
      if (r.status >= 400 && entry && !entry->route.page) {
        EXPECT_TRUE(r.body.is_object() && r.body["error"].is_string()) << r.text;
      }
      // No answer repeats the caller's token or shows a password hash.
      if (!token.empty()) {
        // Guarded because an empty token would be found at position 0 of any answer and fail the
        // signed-out cells.
        EXPECT_EQ(r.text.find(token), std::string::npos);
      }
      // Encoded Argon2 hashes start with this prefix, so one search covers them whatever their
      // parameters.
      EXPECT_EQ(r.text.find("$argon2"), std::string::npos);
      // A provider key is never answered, not even to the owner who sent it.
      EXPECT_EQ(r.text.find("test-key-0123456789"), std::string::npos);
    }
  }

  for (Who w : {Out, Member, Manager, Owner, Stranger}) {
    const Account* a = p.account(w);
    SCOPED_TRACE(std::string("GET /api/events as ") + kWho[w]);
    // Each signed-in caller may open the stream, the stranger included, since its address names no
    // organisation's record.
    EXPECT_EQ(stream_status(p.s, a ? p.s.sign_in(a->login, a->password) : ""), w == Out ? 401 : 200);
  }
  // A forged or ended token is refused like no token.
  EXPECT_EQ(p.s.get("/api/me", "forged-token").status, 401);
  // The stream is asked through its own function, so its refusal of a forged token is checked
  // apart from the ordinary request above.
  EXPECT_EQ(stream_status(p.s, "forged-token"), 401);
}

}  // namespace
}  // namespace orv::test
