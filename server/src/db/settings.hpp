// Service settings kept in the database (key -> text).
#pragma once
#include <optional>
#include <string>

#include "db/sqlite.hpp"

namespace orv::db {

std::optional<std::string> setting(Connection& db, const std::string& key);
void set_setting(Connection& db, const std::string& key, const std::string& value);

}  // namespace orv::db
