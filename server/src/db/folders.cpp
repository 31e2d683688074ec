#include "db/folders.hpp"

namespace orv::db {

bool folder_exists(Connection& db, const std::string& folder_id, const std::string& org_id) {
  auto q = db.query("SELECT 1 FROM project_folders WHERE id = ? AND org_id = ?", folder_id, org_id);
  return q.step();
}

}  // namespace orv::db
