// Project folders as other areas see them.
#pragma once
#include <string>

#include "db/sqlite.hpp"

namespace orv::db {

// The folder exists and belongs to the organisation.
bool folder_exists(Connection& db, const std::string& folder_id, const std::string& org_id);

}  // namespace orv::db
