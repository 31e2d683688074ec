// Entities: the named sub-items of a project's library (characters,
// locations, props, environments, stills, scenes and Assets folders) and the
// entity folders that group those of one category.
//   POST   /api/projects/{id}/entities   create; system folders are made once
//   PATCH  /api/entities/{id}            exactly one of name, cover, parent,
//                                        move, before
//   DELETE /api/entities/{id}            nothing filed under it is destroyed
// The project's list order (`pos`) is the order every client shows; each
// change sends a project notice.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "api/areas.hpp"
#include "auth/rules.hpp"
#include "db/library.hpp"
#include "events/notices.hpp"
#include "http/fields.hpp"
#include "util/clock.hpp"

namespace orv::api {

namespace {

using events::project_notice;

constexpr std::array<std::string_view, 7> kCategories = {"characters", "locations", "props", "envs",
                                                         "stills",     "scenes",    "other"};
// Library folders (category "other") that parts of the app create on demand
// by name. A project holds at most one of each at the top level.
constexpr std::array<std::string_view, 3> kSystemFolders = {"Stage Blocking", "Style", "Storyboard"};
constexpr size_t kMaxName = 200;

struct Entity {
  std::string id, project_id, category, name;
  std::optional<std::string> cover, parent;
  bool group = false;
};

constexpr const char* kSelectEntity =
    "SELECT e.id, e.project_id, e.category, e.name, e.cover, e.parent, e.grp FROM entities e "
    "JOIN projects p ON p.id = e.project_id WHERE e.id = ? AND p.org_id = ?";

// The entity of a project of the caller's organisation.
std::optional<Entity> find_entity(http::Call& c, const std::string& id) {
  auto q = c.db.query(kSelectEntity, id, c.me().org_id);
  if (!q.step()) return std::nullopt;
  return Entity{q.text(0), q.text(1), q.text(2), q.text(3), q.opt_text(4), q.opt_text(5), q.i64(6) != 0};
}

Entity require_entity(http::Call& c, const std::string& id) {
  auto e = find_entity(c, id);
  if (!e) not_found("No such entity");
  return *e;
}

Json entity_json(const Entity& e) {
  return {{"id", e.id},
          {"name", e.name},
          {"category", e.category},
          {"cover", e.cover ? Json(*e.cover) : Json(nullptr)},
          {"parent", e.parent ? Json(*e.parent) : Json(nullptr)},
          {"group", e.group}};
}

std::string checked_category(const Json& body) {
  std::string category = fields::text(body, "category");
  if (std::find(kCategories.begin(), kCategories.end(), category) == kCategories.end())
    bad_request("Unknown category — use characters, locations, props, envs, stills, scenes or other");
  return category;
}

std::string checked_name(const Json& body) {
  std::string name = fields::text(body, "name");
  rules::check_name(name, kMaxName, "Name it first", "Names are at most 200 characters");
  return name;
}

// An entity of `category` in `project_id` may be filed only in a folder of
// the same project and category; folders themselves are never filed.
void check_folder_for(http::Call& c, const std::string& folder_id, const std::string& project_id,
                      const std::string& category, bool filing_a_folder) {
  if (filing_a_folder) bad_request("A folder cannot be filed inside another folder");
  auto folder = find_entity(c, folder_id);
  if (!folder) not_found("No such folder");
  if (folder->project_id != project_id) bad_request("That folder belongs to another project");
  if (!folder->group) bad_request("Only a folder can hold entities — that one is not a folder");
  if (folder->category != category) bad_request("A folder holds only entities of its own category");
}

// The project's entities in list order (folders included).
struct Placed {
  std::string id, category;
  int64_t pos;
};
std::vector<Placed> project_order(http::Call& c, const std::string& project_id) {
  std::vector<Placed> out;
  auto q = c.db.query("SELECT id, category, pos FROM entities WHERE project_id = ? ORDER BY pos, rowid", project_id);
  while (q.step()) out.push_back({q.text(0), q.text(1), q.i64(2)});
  return out;
}

// Numbers the list 1..n, writing only the positions that changed.
void store_order(http::Call& c, const std::vector<Placed>& order) {
  for (size_t i = 0; i < order.size(); ++i) {
    auto pos = static_cast<int64_t>(i + 1);
    if (order[i].pos != pos) c.db.exec("UPDATE entities SET pos = ? WHERE id = ?", pos, order[i].id);
  }
}

size_t index_of(const std::vector<Placed>& order, const std::string& id) {
  return static_cast<size_t>(std::find_if(order.begin(), order.end(), [&](const Placed& p) { return p.id == id; }) -
                             order.begin());
}

Json create(http::Call& c) {
  const Identity& me = c.me();
  const std::string project_id = c.arg(1);
  if (!db::project_exists(c.db, project_id, me.org_id)) not_found("No such project");
  std::string category = checked_category(c.body);
  std::string name = checked_name(c.body);
  bool group = fields::opt_bool(c.body, "group", false);
  std::optional<std::string> parent = fields::opt_text(c.body, "parent");
  if (parent) check_folder_for(c, *parent, project_id, category, group);

  // A system folder that exists already is answered, not made again. The
  // look-up and the insert share the request's write transaction, which
  // holds the database's write lock from its start, so two clients asking at
  // once still get one folder.
  if (category == "other" && !parent &&
      std::find(kSystemFolders.begin(), kSystemFolders.end(), name) != kSystemFolders.end()) {
    auto q = c.db.query(
        "SELECT id FROM entities WHERE project_id = ? AND category = 'other' AND name = ? AND parent IS NULL "
        "ORDER BY pos, rowid LIMIT 1",
        project_id, name);
    if (q.step()) return {{"id", q.text(0)}};
  }

  std::string id = db::add_entity(c.db, {project_id, category, name, parent, group, iso_utc(c.now())});
  c.notify(me.org_id, project_notice(project_id, "entities"));
  return {{"id", id}};
}

void set_name(http::Call& c, const Entity& e) {
  c.db.exec("UPDATE entities SET name = ? WHERE id = ?", checked_name(c.body), e.id);
}

// The locked reference picture: one of the entity's own images, not in the
// Trash, or null to clear it.
void set_cover(http::Call& c, const Entity& e) {
  if (fields::is_null(c.body, "cover")) {
    db::set_entity_cover(c.db, e.id, std::nullopt);
    return;
  }
  std::string asset_id = fields::text(c.body, "cover");
  auto q = c.db.query(
      "SELECT a.project_id, a.eid, a.kind, a.removed FROM assets a JOIN projects p ON p.id = a.project_id "
      "WHERE a.id = ? AND p.org_id = ?",
      asset_id, c.me().org_id);
  if (!q.step()) not_found("No such image");
  if (q.text(0) != e.project_id || q.opt_text(1) != e.id) bad_request("Lock one of this entity's own images");
  if (q.text(2) != "image") bad_request("A clip cannot be the reference picture — choose an image");
  if (q.i64(3) != 0) bad_request("That image is in the Trash — restore it first");
  db::set_entity_cover(c.db, e.id, asset_id);
}

void set_parent(http::Call& c, const Entity& e) {
  std::optional<std::string> folder;
  if (!fields::is_null(c.body, "parent")) {
    folder = fields::text(c.body, "parent");
    check_folder_for(c, *folder, e.project_id, e.category, e.group);
  }
  c.db.exec("UPDATE entities SET parent = ? WHERE id = ?", folder, e.id);
}

// Swaps the entity with the previous or next one of its category.
void move(http::Call& c, const Entity& e) {
  std::string direction = fields::text(c.body, "move");
  if (direction != "up" && direction != "down") bad_request("Move \"up\" or \"down\"");
  auto order = project_order(c, e.project_id);
  size_t at = index_of(order, e.id);
  std::optional<size_t> other;
  if (direction == "up") {
    for (size_t i = at; i-- > 0;)
      if (order[i].category == e.category) {
        other = i;
        break;
      }
    if (!other) bad_request("It is already first");
  } else {
    for (size_t i = at + 1; i < order.size(); ++i)
      if (order[i].category == e.category) {
        other = i;
        break;
      }
    if (!other) bad_request("It is already last");
  }
  std::swap(order[at], order[*other]);
  store_order(c, order);
}

// Places the entity just in front of the target, filing it in the target's
// folder when the target is filed in one; null moves it to the end.
void place_before(http::Call& c, const Entity& e) {
  std::optional<Entity> target;
  if (!fields::is_null(c.body, "before")) {
    target = require_entity(c, fields::text(c.body, "before"));
    if (target->project_id != e.project_id) bad_request("The target belongs to another project");
    if (target->id == e.id) bad_request("An entity cannot go in front of itself");
    if (target->category != e.category) bad_request("Reorder only within one category");
  }
  auto order = project_order(c, e.project_id);
  const size_t from = index_of(order, e.id);
  Placed moving = order[from];
  order.erase(order.begin() + static_cast<std::ptrdiff_t>(from));
  size_t to = target ? index_of(order, target->id) : order.size();
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(to), moving);
  store_order(c, order);
  // A folder is never filed in a folder: dropped among a folder's members it
  // only changes place.
  if (target && target->parent && !e.group)
    c.db.exec("UPDATE entities SET parent = ? WHERE id = ?", *target->parent, e.id);
}

Json update(http::Call& c) {
  Entity e = require_entity(c, c.arg(1));
  constexpr const char* kOneOf = "Send exactly one of name, cover, parent, move or before";
  if (c.body.size() != 1) bad_request(kOneOf);
  const std::string field = c.body.begin().key();
  if (field == "name") set_name(c, e);
  else if (field == "cover") set_cover(c, e);
  else if (field == "parent") set_parent(c, e);
  else if (field == "move") move(c, e);
  else if (field == "before") place_before(c, e);
  else bad_request(kOneOf);
  c.notify(c.me().org_id, project_notice(e.project_id, "entities"));
  return entity_json(require_entity(c, e.id));
}

// Deleting never destroys library items: a folder's members go back to the
// category's top level, a scene's clips stay in Video, and any other
// entity's images go to the Trash. Whatever pointed at the entity (items,
// drafts, image jobs, members) is unfiled so nothing refers to a missing one.
Json remove(http::Call& c) {
  Entity e = require_entity(c, c.arg(1));
  const std::string& pid = e.project_id;
  if (!e.group && e.category != "scenes") {
    // Covers anywhere in the project that lock one of the images going to
    // the Trash are cleared first, while the images can still be found.
    c.db.exec(
        "UPDATE entities SET cover = NULL WHERE project_id = ?1 AND cover IN "
        "(SELECT id FROM assets WHERE project_id = ?1 AND eid = ?2)",
        pid, e.id);
    c.db.exec("UPDATE assets SET removed = 1, eid = NULL WHERE project_id = ? AND eid = ?", pid, e.id);
  } else {
    c.db.exec("UPDATE assets SET eid = NULL WHERE project_id = ? AND eid = ?", pid, e.id);
  }
  c.db.exec("UPDATE renders SET eid = NULL WHERE project_id = ? AND eid = ?", pid, e.id);
  c.db.exec("UPDATE drafts SET eid = NULL WHERE project_id = ? AND eid = ?", pid, e.id);
  c.db.exec("UPDATE image_jobs SET eid = NULL WHERE project_id = ? AND eid = ?", pid, e.id);
  c.db.exec("UPDATE entities SET parent = NULL WHERE project_id = ? AND parent = ?", pid, e.id);
  c.db.exec("DELETE FROM entities WHERE id = ?", e.id);
  c.notify(c.me().org_id, project_notice(pid, "entities"));
  return {{"ok", true}};
}

}  // namespace

void add_entities(http::Router& r) {
  using http::Access;
  const std::string one = std::string("/api/entities/") + http::kId;
  r.post(std::string("/api/projects/") + http::kId + "/entities", {.access = Access::Member, .writes = true}, create);
  r.patch(one, {.access = Access::Member, .writes = true}, update);
  r.del(one, {.access = Access::Member, .writes = true}, remove);
}

}  // namespace orv::api
