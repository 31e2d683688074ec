// The project library: entities, assets, renders, image jobs, drafts and
// marks. Writers for the seeders and later areas; readers that build the
// project answer and the project list's figures with one query per list.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "db/sqlite.hpp"
#include "http/json.hpp"

namespace orv::db {

struct NewEntity {
  std::string project_id;
  std::string category;
  std::string name;
  std::optional<std::string> parent;
  bool group = false;
  std::string created;
};
// Appends to the end of the project's list; answers the id.
std::string add_entity(Connection& db, const NewEntity& e);
void set_entity_cover(Connection& db, const std::string& entity_id, const std::optional<std::string>& asset_id);

struct NewAsset {
  std::string project_id;
  std::string cat;
  std::optional<std::string> eid;
  std::string name;
  std::string note;
  Json refs = Json::array();
  bool removed = false;
  std::string url;  // media paths
  std::optional<std::string> thumb;
  std::string file;
  std::optional<std::string> preview;
  Json meta = Json::object();  // kind, model, quality, ar, px, created, by, dur, ...
  std::optional<int64_t> cost_satang;
  std::optional<std::string> bp;
  std::optional<std::string> created_by;
};
// meta.kind and meta.created must be set; answers the id.
std::string add_asset(Connection& db, const NewAsset& a);

struct NewRender {
  std::string project_id;
  std::string name;
  std::string prompt;
  int dur = 5;
  std::string res = "1080p";
  std::string ratio = "16:9";
  std::string model = "Seedance 2.5";
  bool audio = false;
  std::optional<std::string> eid;
  bool removed = false;
  std::string status = "queued";
  int prog = 0;
  std::optional<std::string> url, thumb, preview, video;
  std::string error;
  Json refs = Json::array();  // records {id, name, img, cat}
  int64_t cost_satang = 0;
  std::string px;
  std::string by;
  std::string created;
  std::optional<std::string> created_by;
};
std::string add_render(Connection& db, const NewRender& r);

struct NewJob {
  std::string project_id;
  std::string status = "queued";
  std::string category;
  std::optional<std::string> eid;
  int count = 1;
  std::string error;
  std::string by;
  Json request = Json::object();
  std::string created;
  std::optional<std::string> created_by;
};
std::string add_job(Connection& db, const NewJob& j);

struct NewDraft {
  std::string project_id;
  std::string category;
  std::optional<std::string> eid;
  std::string name;
  std::string prompt;
  Json refs = Json::array();
  std::string by;
  std::string model, quality, aspect;
  std::string created;
};
std::string add_draft(Connection& db, const NewDraft& d);

// Replaces the user's mark on an item; an empty colour removes it.
void set_mark(Connection& db, const std::string& project_id, const std::string& item_id, const std::string& user_id,
              const std::string& nick, const std::string& color, const std::string& created);

// The project answer's lists as JSON texts, built by SQLite (one statement per
// list): entities in list order; assets, renders, jobs (not succeeded) and
// drafts newest first, with marks inside their items.
struct LibraryJson {
  std::string entities, assets, jobs, renders, drafts;
};
LibraryJson library_json(Connection& db, const std::string& project_id);

// The project list's figures, per project of the organisation (or only
// `project_id`): counts leave out removed items; thumb is the thumbId asset's
// picture, else the newest picture, else "".
struct Summary {
  int64_t assets = 0;
  int64_t renders = 0;
  int64_t spent_satang = 0;
  std::string thumb;
};
std::map<std::string, Summary> project_summaries(Connection& db, const std::string& org_id,
                                                 const std::optional<std::string>& project_id = std::nullopt);

// The project exists and belongs to the organisation.
bool project_exists(Connection& db, const std::string& project_id, const std::string& org_id);

}  // namespace orv::db
