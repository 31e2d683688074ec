// Projects: GET/POST /api/projects, GET/PATCH /api/projects/{id}. Every
// project belongs to one organisation and is shared by all its members.
#include "api/areas.hpp"
#include "auth/rules.hpp"
#include "db/folders.hpp"
#include "db/library.hpp"
#include "events/notices.hpp"
#include "http/fields.hpp"
#include "money/prices.hpp"
#include "util/clock.hpp"
#include "util/random.hpp"

namespace orv::api {

namespace {

using events::project_notice;

// The order matters: list_entry reads these columns by position, 0 to 4. Both queries that feed it
// use this list, so a change here must be matched there.
constexpr const char* kProjectColumns = "id, name, created, kind, folder_id";

// The dashboard's summary of a project from its row and its figures.
Json list_entry(db::Query& q, const db::Summary& figures) {
  // A project outside any folder is sent with folderId null.
  Json folder = q.is_null(4) ? Json(nullptr) : Json(q.text(4));
  return {{"id", q.text(0)},          {"name", q.text(1)},          {"created", q.text(2)},
          {"kind", q.text(3)},        {"folderId", folder},         {"thumb", figures.thumb},
          {"assets", figures.assets}, {"renders", figures.renders}, {"spendTHB", money::baht(figures.spent_satang)}};
}

// The project of the caller's organisation, or 404.
Json load_entry(http::Call& c, const std::string& id) {
  // Matching on org_id as well gives another organisation's project the same 404 as an unknown id.
  auto q = c.db.query(std::string("SELECT ") + kProjectColumns + " FROM projects WHERE id = ? AND org_id = ?", id,
                      c.me().org_id);
  if (!q.step()) not_found("No such project");
  auto figures = db::project_summaries(c.db, c.me().org_id, id);
  return list_entry(q, figures[id]);
}

// Hands the name back so that it can be checked right where it is used. A bad name is refused
// while the arguments are being prepared, before the statement runs.
std::string checked_name(const std::string& name) {
  rules::check_name(name, 200, "Enter a project name", "Project names are at most 200 characters");
  return name;
}

Json list(http::Call& c) {
  Json out = Json::array();
  auto q = c.db.query(
      std::string("SELECT ") + kProjectColumns + " FROM projects WHERE org_id = ? ORDER BY created DESC, rowid DESC",
      c.me().org_id);
  // Fetches the figures for the whole organisation in one call, and each row then picks its own by
  // project id; asking per project would cost a lookup for every row.
  auto figures = db::project_summaries(c.db, c.me().org_id);
  while (q.step()) out.push_back(list_entry(q, figures[q.text(0)]));
  return out;
}

Json create(http::Call& c) {
  const Identity& me = c.me();
  std::string name = checked_name(fields::text(c.body, "name"));
  std::string kind = fields::opt_text(c.body, "kind").value_or("film");
  if (kind != "film" && kind != "game") bad_request("A project's kind is \"film\" or \"game\"");
  std::string id = new_id();
  c.db.exec("INSERT INTO projects (id, org_id, name, kind, created, created_by) VALUES (?, ?, ?, ?, ?, ?)", id,
            me.org_id, name, kind, iso_utc(c.now()), me.user_id);
  c.notify(me.org_id, project_notice(id));
  // Reads the new row back, so the answer has the same shape as an entry of the list.
  return load_entry(c, id);
}

// The full record the workspace loads. SQLite builds each list as JSON text
// in one statement; the answer is spliced from those texts without parsing
// them again.
Json detail(http::Call& c) {
  const std::string id = c.arg(1);
  // This also checks that the project belongs to the caller's organisation. The queries after it
  // go by id alone, so it has to stay first.
  Json p = load_entry(c, id);
  // The thumbnail's id is not among kProjectColumns and needs a query of its own.
  auto q = c.db.query("SELECT thumb_id FROM projects WHERE id = ?", id);
  Json thumb_id = q.step() && !q.is_null(0) ? Json(q.text(0)) : Json(nullptr);
  Json head = {{"id", p["id"]},     {"name", p["name"]},         {"created", p["created"]},
               {"kind", p["kind"]}, {"folderId", p["folderId"]}, {"thumbId", thumb_id}};
  db::LibraryJson lists = db::library_json(c.db, id);
  // Invalid UTF-8 in a name is replaced; with the default setting dump would throw and the project
  // could not be opened.
  std::string text = head.dump(-1, ' ', false, Json::error_handler_t::replace);
  text.pop_back();  // the closing brace
  // Continues the object whose closing brace was just cut off: {"id":"a"} becomes
  // {"id":"a","entities":[...] and so on up to the new brace. Each list must be valid JSON text
  // even when it has no items, because an empty string here would break the whole answer.
  text += ",\"entities\":" + lists.entities + ",\"assets\":" + lists.assets + ",\"jobs\":" + lists.jobs +
          ",\"renders\":" + lists.renders + ",\"drafts\":" + lists.drafts + "}";
  c.res.status = 200;
  c.res.set_content(text, "application/json");
  c.answered = true;
  return nullptr;
}

// The project's thumbnail: one of its own pictures (not a clip), not in the
// Trash.
void check_thumb(http::Call& c, const std::string& project_id, const std::string& asset_id) {
  // The join brings in the organisation, so an image of another organisation counts as unknown.
  // One from another project of the same organisation gets a message that says so.
  auto q = c.db.query(
      "SELECT a.project_id, a.kind, a.removed FROM assets a JOIN projects p ON p.id = a.project_id "
      "WHERE a.id = ? AND p.org_id = ?",
      asset_id, c.me().org_id);
  if (!q.step()) not_found("No such image");
  if (q.text(0) != project_id) bad_request("That image belongs to another project");
  if (q.text(1) != "image") bad_request("A clip cannot be the project thumbnail — choose an image");
  if (q.i64(2) != 0) bad_request("That image is in the Trash — restore it first");
}

Json update(http::Call& c) {
  const Identity& me = c.me();
  std::string id = c.arg(1);
  // Called for its 404 only; the UPDATE statements below match by id alone.
  load_entry(c, id);
  bool changed = false;
  // A missing name leaves the project's name alone, while an explicit null is refused in the
  // branch below, since a project cannot be without one.
  if (auto name = fields::opt_text(c.body, "name")) {
    c.db.exec("UPDATE projects SET name = ? WHERE id = ?", checked_name(*name), id);
    changed = true;
  } else if (fields::is_null(c.body, "name")) {
    bad_request("Enter a project name");
  }
  if (fields::has(c.body, "folderId")) {
    // An empty optional skips the folder check and is written as NULL, which takes the project out
    // of its folder.
    std::optional<std::string> folder = fields::opt_text(c.body, "folderId");
    if (folder) {
      if (!db::folder_exists(c.db, *folder, me.org_id)) not_found("No such folder");
    }
    c.db.exec("UPDATE projects SET folder_id = ? WHERE id = ?", folder, id);
    changed = true;
  }
  if (fields::has(c.body, "thumbId")) {
    // As with the folder, an empty value clears the chosen thumbnail without any check.
    std::optional<std::string> thumb = fields::opt_text(c.body, "thumbId");
    if (thumb) check_thumb(c, id, *thumb);
    c.db.exec("UPDATE projects SET thumb_id = ? WHERE id = ?", thumb, id);
    changed = true;
  }
  // The flag records that a known field was sent, not that its value differs: sending the current
  // name again counts as a change and sends the notice.
  if (!changed) bad_request("Nothing to change");
  c.notify(me.org_id, project_notice(id));
  return load_entry(c, id);
}

}  // namespace

// Any member may create and change projects here, unlike the member routes, where writing is for
// managers.
void add_projects(http::Router& r) {
  using http::Access;
  const std::string one = std::string("/api/projects/") + http::kId;
  r.get("/api/projects", {.access = Access::Member}, list);
  r.post("/api/projects", {.access = Access::Member, .writes = true}, create);
  r.get(one, {.access = Access::Member}, detail);
  r.patch(one, {.access = Access::Member, .writes = true}, update);
}

}  // namespace orv::api
