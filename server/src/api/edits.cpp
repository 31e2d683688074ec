// Edits of a project's library items and what hangs off them:
//   PATCH  /api/assets/{id}                 exactly one of removed, name, category, entityId
//   DELETE /api/assets/{id}                 to the Trash (nothing is destroyed)
//   PATCH  /api/renders/{id}                exactly one of removed, entityId (a scene or null)
//   DELETE /api/renders/{id}                to the Trash
//   PUT    /api/marks/{id}                  the caller's own mark on an asset or a render
//   POST   /api/renders/{id}/share          a public link to a finished clip (made once, reused)
//   GET    /share/{token}                   the public page that plays it, no sign-in
//   GET    /share/{token}/clip              the clip itself, with byte ranges
//   POST   /api/projects/{id}/still-frame   a frame of a clip saved as a new Stills picture
// Every change sends a project notice; a refused request changes nothing.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "api/areas.hpp"
#include "api/media_send.hpp"
#include "auth/rules.hpp"
#include "db/library.hpp"
#include "events/notices.hpp"
#include "http/fields.hpp"
#include "http/html.hpp"
#include "media/store.hpp"
#include "sim/clip.hpp"
#include "sim/image.hpp"
#include "util/clock.hpp"
#include "util/random.hpp"

namespace orv::api {

namespace {

using events::project_notice;

constexpr std::array<std::string_view, 6> kImageCategories = {"characters", "locations", "props",
                                                              "envs",       "stills",    "other"};
constexpr std::array<std::string_view, 5> kColours = {"red", "amber", "green", "blue", "purple"};
constexpr size_t kMaxName = 200;
constexpr const char* kMediaPrefix = "/media/";

struct Asset {
  std::string id, project_id, cat, name, kind, file;
  Json meta;
};

struct Render {
  std::string id, project_id, name, status;
  std::optional<std::string> eid, video, share_token;
  int dur = 0;
};

std::optional<Asset> find_asset(http::Call& c, const std::string& id) {
  auto q = c.db.query(
      "SELECT a.id, a.project_id, a.cat, a.name, a.kind, a.file, a.meta FROM assets a "
      "JOIN projects p ON p.id = a.project_id WHERE a.id = ? AND p.org_id = ?",
      id, c.me().org_id);
  if (!q.step()) return std::nullopt;
  Json meta = Json::parse(q.text(6), nullptr, false);
  return Asset{
      q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.text(5), meta.is_object() ? meta : Json::object()};
}

std::optional<Render> find_render(http::Call& c, const std::string& id) {
  auto q = c.db.query(
      "SELECT r.id, r.project_id, r.name, r.status, r.eid, r.video, r.share_token, r.dur FROM renders r "
      "JOIN projects p ON p.id = r.project_id WHERE r.id = ? AND p.org_id = ?",
      id, c.me().org_id);
  if (!q.step()) return std::nullopt;
  return Render{q.text(0),     q.text(1),     q.text(2),     q.text(3),
                q.opt_text(4), q.opt_text(5), q.opt_text(6), static_cast<int>(q.i64(7))};
}

// The one field of a one-field edit; anything else is a 400 naming the choices.
std::string one_field(const Json& body, std::initializer_list<std::string_view> allowed, const std::string& sentence) {
  if (body.size() != 1) bad_request(sentence);
  std::string field = body.begin().key();
  if (std::find(allowed.begin(), allowed.end(), field) == allowed.end()) bad_request(sentence);
  return field;
}

bool removed_flag(const Json& body) {
  const Json& v = body["removed"];
  if (!v.is_boolean()) bad_request("removed is true (to the Trash) or false (back from it)");
  return v.get<bool>();
}

// The entity an item is filed under: one of the same project, never a folder.
struct Target {
  std::string id, category;
};
std::optional<Target> filing_target(http::Call& c, const std::string& project_id) {
  if (fields::is_null(c.body, "entityId")) return std::nullopt;
  std::string id = fields::text(c.body, "entityId");
  auto q = c.db.query(
      "SELECT e.project_id, e.category, e.grp FROM entities e JOIN projects p ON p.id = e.project_id "
      "WHERE e.id = ? AND p.org_id = ?",
      id, c.me().org_id);
  if (!q.step()) not_found("No such entity");
  if (q.text(0) != project_id) bad_request("That entity belongs to another project");
  if (q.i64(2) != 0) bad_request("Drop images on an item inside the folder, not the folder itself");
  return Target{id, q.text(1)};
}

Json patch_asset(http::Call& c) {
  auto a = find_asset(c, c.arg(1));
  if (!a) not_found("No such item");
  std::string field = one_field(c.body, {"removed", "name", "category", "entityId"},
                                "Send exactly one of removed, name, category or entityId");
  if (field == "removed") {
    c.db.exec("UPDATE assets SET removed = ? WHERE id = ?", removed_flag(c.body), a->id);
  } else if (field == "name") {
    std::string name = fields::text(c.body, "name");
    rules::check_name(name, kMaxName, "Name it first", "Names are at most 200 characters");
    c.db.exec("UPDATE assets SET name = ? WHERE id = ?", name, a->id);
  } else if (field == "category") {
    std::string cat = fields::text(c.body, "category");
    if (std::find(kImageCategories.begin(), kImageCategories.end(), cat) == kImageCategories.end())
      bad_request("Unknown category — use characters, locations, props, envs, stills or other");
    c.db.exec("UPDATE assets SET cat = ?, eid = NULL WHERE id = ?", cat, a->id);
  } else {
    // Filed under an entity the item moves to that entity's category; a
    // picture dropped on a scene goes to Stills under that scene.
    auto target = filing_target(c, a->project_id);
    if (target) {
      std::string cat = target->category == "scenes" ? "stills" : target->category;
      c.db.exec("UPDATE assets SET cat = ?, eid = ? WHERE id = ?", cat, target->id, a->id);
    } else {
      c.db.exec("UPDATE assets SET eid = NULL WHERE id = ?", a->id);
    }
  }
  c.notify(c.me().org_id, project_notice(a->project_id, "assets"));
  return {{"ok", true}};
}

Json delete_asset(http::Call& c) {
  auto a = find_asset(c, c.arg(1));
  if (!a) not_found("No such item");
  c.db.exec("UPDATE assets SET removed = 1 WHERE id = ?", a->id);
  c.notify(c.me().org_id, project_notice(a->project_id, "assets"));
  return {{"ok", true}};
}

Json patch_render(http::Call& c) {
  auto r = find_render(c, c.arg(1));
  if (!r) not_found("No such clip");
  std::string field = one_field(c.body, {"removed", "entityId"}, "Send exactly one of removed or entityId");
  if (field == "removed") {
    c.db.exec("UPDATE renders SET removed = ? WHERE id = ?", removed_flag(c.body), r->id);
  } else {
    auto target = filing_target(c, r->project_id);
    if (target && target->category != "scenes") bad_request("Clips are filed under scenes — pick a scene");
    c.db.exec("UPDATE renders SET eid = ? WHERE id = ?", target ? std::optional(target->id) : std::nullopt, r->id);
  }
  c.notify(c.me().org_id, project_notice(r->project_id, "renders"));
  return {{"ok", true}};
}

Json delete_render(http::Call& c) {
  auto r = find_render(c, c.arg(1));
  if (!r) not_found("No such clip");
  c.db.exec("UPDATE renders SET removed = 1 WHERE id = ?", r->id);
  c.notify(c.me().org_id, project_notice(r->project_id, "renders"));
  return {{"ok", true}};
}

// One mark per user per item: a colour replaces the caller's own mark, ""
// removes it; other people's marks stay.
Json put_mark(http::Call& c) {
  const Identity& me = c.me();
  std::string color = fields::text(c.body, "color");
  if (!color.empty() && std::find(kColours.begin(), kColours.end(), color) == kColours.end())
    bad_request("Marks are red, amber, green, blue or purple (or \"\" to remove yours)");
  std::string project_id;
  if (auto a = find_asset(c, c.arg(1))) project_id = a->project_id;
  else if (auto r = find_render(c, c.arg(1))) project_id = r->project_id;
  else not_found("No such item");
  db::set_mark(c.db, project_id, c.arg(1), me.user_id, me.nick, color, iso_utc(c.now()));
  c.notify(me.org_id, project_notice(project_id, "marks"));
  return {{"ok", true}};
}

bool finished(const Render& r) { return r.status == "done" && r.video && r.video->rfind(kMediaPrefix, 0) == 0; }

// The link is made once per clip and handed out again on every later ask.
Json share(http::Call& c) {
  auto r = find_render(c, c.arg(1));
  if (!r) not_found("No such clip");
  if (!finished(*r)) bad_request("Only a finished clip can be shared");
  std::string token = r->share_token.value_or("");
  if (token.empty()) {
    token = new_token();
    c.db.exec("UPDATE renders SET share_token = ? WHERE id = ?", token, r->id);
  }
  return {{"url", c.ctx.origin + "/share/" + token}};
}

// The shared clip by its token: a finished clip, or nothing.
std::optional<Render> shared_render(http::Call& c, const std::string& token) {
  auto q = c.db.query("SELECT id, project_id, name, status, eid, video FROM renders WHERE share_token = ?", token);
  if (!q.step()) return std::nullopt;
  Render r{q.text(0), q.text(1), q.text(2), q.text(3), q.opt_text(4), q.opt_text(5), token, 0};
  if (!finished(r)) return std::nullopt;
  return r;
}

Json share_page(http::Call& c) {
  auto r = shared_render(c, c.arg(1));
  c.answered = true;
  if (!r) {
    http::write_page(c.res, 404, "Not found", "<h1>Not found</h1><p>This link does not lead to a clip.</p>");
    return nullptr;
  }
  std::string clip = "/share/" + c.arg(1) + "/clip";
  http::write_page(c.res, 200, r->name,
                   "<style>main{max-width:880px}</style><h1>" + http::html_escape(r->name) +
                       "</h1><video controls playsinline preload=\"metadata\" style=\"width:100%;border-radius:8px;"
                       "background:#000\" src=\"" +
                       http::html_escape(clip) + "\"></video><p class=\"muted\">Shared from Orvane</p>",
                   true);
  return nullptr;
}

Json share_clip(http::Call& c) {
  auto r = shared_render(c, c.arg(1));
  if (!r) not_found();
  send_media(c, r->video->substr(std::string_view(kMediaPrefix).size()), std::nullopt);
  return nullptr;
}

// The stored file behind a media path of the project, or 404.
std::filesystem::path media_file(http::Call& c, const media::Store& store, const std::string& path) {
  if (path.rfind(kMediaPrefix, 0) != 0) not_found("That clip has no file");
  auto q = c.db.query("SELECT path FROM media WHERE name = ? AND org_id = ?", path.substr(std::strlen(kMediaPrefix)),
                      c.me().org_id);
  if (!q.step()) not_found("That clip has no file");
  auto file = store.path_of(q.text(0));
  if (!file) not_found("That clip has no file");
  return *file;
}

// The frame at `t` of a finished render or an uploaded clip, saved as a new
// Stills picture named "<clip name> · <t>s", filed under the clip's scene when
// it has one. The frame is decoded before the write transaction opens, so a
// slow decode never holds the write lock. Not metered.
Json still_frame(http::Call& c) {
  const Identity& me = c.me();
  const std::string project_id = c.arg(1);
  if (!db::project_exists(c.db, project_id, me.org_id)) not_found("No such project");
  bool by_render = fields::has(c.body, "renderId");
  if (by_render == fields::has(c.body, "assetId")) bad_request("Send the clip as renderId or assetId (one of them)");
  double t = fields::number(c.body, "t");
  if (!std::isfinite(t)) bad_request("t is the time in seconds");

  std::string name, video;
  std::optional<std::string> eid;
  double seconds = 0;
  if (by_render) {
    auto r = find_render(c, fields::text(c.body, "renderId"));
    if (!r) not_found("No such clip");
    if (r->project_id != project_id) bad_request("That clip belongs to another project");
    if (!finished(*r)) bad_request("That clip is not finished yet — capture a frame once it is ready");
    name = r->name;
    video = *r->video;
    eid = r->eid;
    seconds = r->dur;
  } else {
    auto a = find_asset(c, fields::text(c.body, "assetId"));
    if (!a) not_found("No such clip");
    if (a->project_id != project_id) bad_request("That clip belongs to another project");
    if (a->kind != "video") bad_request("That item is a picture, not a clip");
    name = a->name;
    video = a->file;
    seconds = a->meta.value("dur", 0.0);
  }
  if (seconds > 0) t = std::min(t, seconds);
  t = std::max(t, 0.0);

  media::Store store(media::media_dir(c.ctx.config.data_dir));
  std::filesystem::path clip = media_file(c, store, video);
  sim::Image frame;
  try {
    frame = sim::grab_frame(clip, t);
  } catch (const sim::EngineError& e) {
    bad_request(std::string("Could not read a frame of that clip — ") + e.what());
  }
  std::string file = store.put(sim::encode_jpeg(frame), "jpg");
  std::string thumb = store.put(sim::thumbnail_jpeg(frame), "jpg");

  char when[32];
  std::snprintf(when, sizeof when, "%.1f", t);
  std::string still_name = name + " · " + when + "s";

  db::Transaction tx(c.db, db::Transaction::Kind::Write);
  std::string created = iso_utc(c.now());
  db::NewAsset a;
  a.project_id = project_id;
  a.cat = "stills";
  a.eid = eid;
  a.name = still_name;
  a.file = media::add_media(c.db, store, file, me.org_id, project_id, created);
  a.url = a.file;
  a.thumb = media::add_media(c.db, store, thumb, me.org_id, project_id, created);
  a.meta = {{"kind", "image"}, {"px", frame.size().text()}, {"created", created}, {"by", me.nick}};
  a.created_by = me.user_id;
  std::string id = db::add_asset(c.db, a);
  tx.commit();
  c.notify(me.org_id, project_notice(project_id, "assets"));
  return {{"id", id}, {"url", a.url}, {"name", still_name}};
}

}  // namespace

void add_edits(http::Router& r) {
  using http::Access;
  const std::string asset = std::string("/api/assets/") + http::kId;
  const std::string render = std::string("/api/renders/") + http::kId;
  const http::Route member_writes{.access = Access::Member, .writes = true};
  r.patch(asset, member_writes, patch_asset);
  r.del(asset, member_writes, delete_asset);
  r.patch(render, member_writes, patch_render);
  r.del(render, member_writes, delete_render);
  r.put(std::string("/api/marks/") + http::kId, member_writes, put_mark);
  r.post(render + "/share", member_writes, share);
  r.post(std::string("/api/projects/") + http::kId + "/still-frame", {.access = Access::Member, .own_tx = true},
         still_frame);
  const std::string shared = "/share/([A-Za-z0-9_-]{16,128})";
  r.get(shared, {.access = Access::Public, .page = true}, share_page);
  r.get(shared + "/clip", {.access = Access::Public, .byte_ranges = true}, share_clip);
}

}  // namespace orv::api
