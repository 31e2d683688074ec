// Project folders: GET/POST /api/project-folders, PATCH/DELETE
// /api/project-folders/{id}. Folders group an organisation's dashboard;
// deleting one puts its projects back at the top level.
#include "db/folders.hpp"
#include "api/areas.hpp"
#include "auth/rules.hpp"
#include "events/notices.hpp"
#include "http/fields.hpp"
#include "util/clock.hpp"
#include "util/random.hpp"

namespace orv::api {

namespace {

using events::folders_notice;

// Gives create and rename the same name rule, so both refuse an empty or over-long name before
// anything is written.
std::string checked_name(const Json& body) {
  std::string name = fields::text(body, "name");
  rules::check_name(name, 200, "Give the folder a name", "Folder names are at most 200 characters");
  return name;
}

// Answers 404 alike for an id that does not exist and for a folder of another organisation, so a
// caller learns nothing about other organisations' folders.
void require_folder(http::Call& c, const std::string& id) {
  if (!db::folder_exists(c.db, id, c.me().org_id)) not_found("No such folder");
}

Json list(http::Call& c) {
  Json out = Json::array();
  // The rowid settles the order of folders whose created times are equal, which keeps the list
  // stable between calls.
  auto q = c.db.query("SELECT id, name FROM project_folders WHERE org_id = ? ORDER BY created, rowid", c.me().org_id);
  while (q.step()) out.push_back({{"id", q.text(0)}, {"name", q.text(1)}});
  return out;
}

Json create(http::Call& c) {
  const Identity& me = c.me();
  std::string name = checked_name(c.body);
  std::string id = new_id();
  c.db.exec("INSERT INTO project_folders (id, org_id, name, created) VALUES (?, ?, ?, ?)", id, me.org_id, name,
            iso_utc(c.now()));
  c.notify(me.org_id, folders_notice(id));
  return {{"id", id}, {"name", name}};
}

Json rename(http::Call& c) {
  std::string id = c.arg(1);
  require_folder(c, id);
  std::string name = checked_name(c.body);
  // The statement matches on id alone; the organisation was already checked by require_folder, so
  // that call must stay ahead of it.
  c.db.exec("UPDATE project_folders SET name = ? WHERE id = ?", name, id);
  c.notify(c.me().org_id, folders_notice(id));
  return {{"id", id}, {"name", name}};
}

Json remove(http::Call& c) {
  const Identity& me = c.me();
  std::string id = c.arg(1);
  require_folder(c, id);
  // The project ids are collected before the update clears folder_id, because afterwards the same
  // query would find none. The inner block ends the query before the writes start.
  std::vector<std::string> moved;
  {
    auto q = c.db.query("SELECT id FROM projects WHERE folder_id = ?", id);
    while (q.step()) moved.push_back(q.text(0));
  }
  // Projects are released before the folder row goes, so none points at a deleted folder.
  c.db.exec("UPDATE projects SET folder_id = NULL WHERE folder_id = ?", id);
  c.db.exec("DELETE FROM project_folders WHERE id = ?", id);
  c.notify(me.org_id, folders_notice(id));
  // Each released project gets its own notice, in addition to the folder's.
  for (const auto& p : moved) c.notify(me.org_id, events::project_notice(p));
  return {{"ok", true}};
}

}  // namespace

void add_folders(http::Router& r) {
  using http::Access;
  const std::string one = std::string("/api/project-folders/") + http::kId;
  r.get("/api/project-folders", {.access = Access::Member}, list);
  r.post("/api/project-folders", {.access = Access::Member, .writes = true}, create);
  r.patch(one, {.access = Access::Member, .writes = true}, rename);
  r.del(one, {.access = Access::Member, .writes = true}, remove);
}

}  // namespace orv::api
