#include "db/library.hpp"

#include "util/random.hpp"

namespace orv::db {

std::string add_entity(Connection& db, const NewEntity& e) {
  std::string id = new_id();
  db.exec(
      "INSERT INTO entities (id, project_id, category, name, parent, grp, pos, created) VALUES (?, ?, ?, ?, ?, ?, "
      "(SELECT COALESCE(MAX(pos), 0) + 1 FROM entities WHERE project_id = ?), ?)",
      id, e.project_id, e.category, e.name, e.parent, e.group, e.project_id, e.created);
  return id;
}

void set_entity_cover(Connection& db, const std::string& entity_id, const std::optional<std::string>& asset_id) {
  db.exec("UPDATE entities SET cover = ? WHERE id = ?", asset_id, entity_id);
}

std::string add_asset(Connection& db, const NewAsset& a) {
  std::string id = new_id();
  std::string kind = a.meta.value("kind", "image");
  std::string created = a.meta.value("created", "");
  db.exec(
      "INSERT INTO assets (id, project_id, cat, eid, name, note, refs, removed, url, thumb, file, preview, kind, meta, "
      "cost_satang, bp, created, created_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      id, a.project_id, a.cat, a.eid, a.name, a.note, a.refs.dump(), a.removed, a.url, a.thumb, a.file, a.preview, kind,
      a.meta.dump(), a.cost_satang, a.bp, created, a.created_by);
  return id;
}

std::string add_render(Connection& db, const NewRender& r) {
  std::string id = new_id();
  db.exec(
      "INSERT INTO renders (id, project_id, name, prompt, dur, res, ratio, model, audio, eid, removed, status, prog, "
      "url, thumb, preview, video, error, refs, cost_satang, px, by_nick, created, created_by) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      id, r.project_id, r.name, r.prompt, r.dur, r.res, r.ratio, r.model, r.audio, r.eid, r.removed, r.status, r.prog,
      r.url, r.thumb, r.preview, r.video, r.error, r.refs.dump(), r.cost_satang, r.px, r.by, r.created, r.created_by);
  return id;
}

std::string add_job(Connection& db, const NewJob& j) {
  std::string id = new_id();
  db.exec(
      "INSERT INTO image_jobs (id, project_id, status, category, eid, count, error, by_nick, request, created, "
      "created_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      id, j.project_id, j.status, j.category, j.eid, j.count, j.error, j.by, j.request.dump(), j.created, j.created_by);
  return id;
}

std::string add_draft(Connection& db, const NewDraft& d) {
  std::string id = new_id();
  db.exec(
      "INSERT INTO drafts (id, project_id, category, eid, name, prompt, refs, by_nick, model, quality, aspect, "
      "created) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      id, d.project_id, d.category, d.eid, d.name, d.prompt, d.refs.dump(), d.by, d.model, d.quality, d.aspect,
      d.created);
  return id;
}

void set_mark(Connection& db, const std::string& project_id, const std::string& item_id, const std::string& user_id,
              const std::string& nick, const std::string& color, const std::string& created) {
  if (color.empty()) {
    db.exec("DELETE FROM marks WHERE item_id = ? AND user_id = ?", item_id, user_id);
    return;
  }
  db.exec(
      "INSERT INTO marks (item_id, user_id, project_id, by_nick, color, created) VALUES (?, ?, ?, ?, ?, ?) "
      "ON CONFLICT (item_id, user_id) DO UPDATE SET by_nick = excluded.by_nick, color = excluded.color, "
      "created = excluded.created",
      item_id, user_id, project_id, nick, color, created);
}

namespace {

// The item's marks as a JSON list, oldest first.
constexpr const char* kMarks =
    "(SELECT json_group_array(json_object('by', m.by_nick, 'color', m.color)) FROM "
    "(SELECT by_nick, color FROM marks WHERE item_id = x.id ORDER BY created, rowid) AS m)";

std::string one_text(Connection& db, const std::string& sql, const std::string& project_id) {
  auto q = db.query(sql, project_id);
  return q.step() && !q.is_null(0) ? q.text(0) : "[]";
}

}  // namespace

LibraryJson library_json(Connection& db, const std::string& project_id) {
  LibraryJson out;
  out.entities =
      one_text(db,
               "SELECT json_group_array(json_object('id', id, 'name', name, 'category', category, "
               "'cover', cover, 'parent', parent, 'group', json(CASE WHEN grp THEN 'true' ELSE 'false' END)))"
               " FROM (SELECT * FROM entities WHERE project_id = ? ORDER BY pos, rowid)",
               project_id);
  out.assets = one_text(
      db,
      std::string("SELECT json_group_array(json_object('id', x.id, 'cat', x.cat, 'eid', x.eid, 'name', x.name, "
                  "'note', x.note, 'refs', json(x.refs), 'marks', json(") +
          kMarks +
          "), 'removed', json(CASE WHEN x.removed THEN 'true' ELSE 'false' END), 'url', x.url, 'thumb', x.thumb, "
          "'file', x.file, 'preview', x.preview, 'meta', json(x.meta), 'cost', x.cost_satang / 100.0, 'bp', x.bp, "
          "'fav', json('false'))) FROM (SELECT * FROM assets WHERE project_id = ? ORDER BY created DESC, rowid DESC) "
          "AS x",
      project_id);
  out.jobs = one_text(db,
                      "SELECT json_group_array(json_object('id', id, 'status', status, 'category', category, 'eid', "
                      "eid, 'count', count, 'error', error, 'by', by_nick, 'created', created)) FROM (SELECT * FROM "
                      "image_jobs WHERE project_id = ? AND status IN ('queued', 'running', 'failed') ORDER BY created "
                      "DESC, rowid DESC)",
                      project_id);
  out.renders = one_text(
      db,
      std::string("SELECT json_group_array(json_object('id', x.id, 'name', x.name, 'prompt', x.prompt, 'dur', x.dur, "
                  "'res', x.res, 'ratio', x.ratio, 'model', x.model, 'audio', json(CASE WHEN x.audio THEN 'true' "
                  "ELSE 'false' END), 'eid', x.eid, 'removed', json(CASE WHEN x.removed THEN 'true' ELSE 'false' "
                  "END), 'status', x.status, 'prog', x.prog, 'url', x.url, 'thumb', x.thumb, 'preview', x.preview, "
                  "'video', x.video, 'error', x.error, 'marks', json(") +
          kMarks +
          "), 'refs', json(x.refs), 'costTHB', x.cost_satang / 100.0, 'created', x.created, 'px', x.px, 'by', "
          "x.by_nick)) FROM (SELECT * FROM renders WHERE project_id = ? ORDER BY created DESC, rowid DESC) AS x",
      project_id);
  out.drafts = one_text(db,
                        "SELECT json_group_array(json_object('id', id, 'category', category, 'eid', eid, 'name', "
                        "name, 'prompt', prompt, 'refs', json(refs), 'by', by_nick, 'model', model, 'quality', "
                        "quality, 'aspect', aspect, 'created', created)) FROM (SELECT * FROM drafts WHERE project_id = "
                        "? ORDER BY created DESC, rowid DESC)",
                        project_id);
  return out;
}

std::map<std::string, Summary> project_summaries(Connection& db, const std::string& org_id,
                                                 const std::optional<std::string>& project_id) {
  std::map<std::string, Summary> out;
  // `?2 IS NULL OR p.id = ?2` narrows every query to one project when asked.
  const std::string scope = " p.org_id = ?1 AND (?2 IS NULL OR p.id = ?2) ";
  {
    auto q = db.query("SELECT a.project_id, COUNT(*) FROM assets a JOIN projects p ON p.id = a.project_id WHERE" +
                          scope + "AND a.removed = 0 GROUP BY a.project_id",
                      org_id, project_id);
    while (q.step()) out[q.text(0)].assets = q.i64(1);
  }
  {
    auto q = db.query("SELECT r.project_id, COUNT(*) FROM renders r JOIN projects p ON p.id = r.project_id WHERE" +
                          scope + "AND r.removed = 0 GROUP BY r.project_id",
                      org_id, project_id);
    while (q.step()) out[q.text(0)].renders = q.i64(1);
  }
  {
    auto q = db.query(
        "SELECT l.project_id, SUM(l.cost_satang) FROM ledger l JOIN projects p ON p.id = l.project_id "
        "WHERE" +
            scope + "GROUP BY l.project_id",
        org_id, project_id);
    while (q.step()) out[q.text(0)].spent_satang = q.i64(1);
  }
  {
    // The newest picture of each project (SQLite answers the row that holds the MAX).
    auto q = db.query(
        "SELECT a.project_id, COALESCE(a.thumb, a.url), MAX(a.created) FROM assets a JOIN projects p "
        "ON p.id = a.project_id WHERE" +
            scope + "AND a.removed = 0 AND a.kind = 'image' GROUP BY a.project_id",
        org_id, project_id);
    while (q.step()) out[q.text(0)].thumb = q.text(1);
  }
  {
    auto q = db.query(
        "SELECT p.id, COALESCE(a.thumb, a.url) FROM projects p JOIN assets a ON a.id = p.thumb_id AND "
        "a.project_id = p.id WHERE" +
            scope + "AND a.removed = 0 AND a.kind = 'image'",
        org_id, project_id);
    while (q.step()) out[q.text(0)].thumb = q.text(1);
  }
  return out;
}

bool project_exists(Connection& db, const std::string& project_id, const std::string& org_id) {
  auto q = db.query("SELECT 1 FROM projects WHERE id = ? AND org_id = ?", project_id, org_id);
  return q.step();
}

}  // namespace orv::db
