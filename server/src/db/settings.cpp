/*
 * Reads and upserts rows of the settings table by primary key; a missing key reads as nullopt,
 * distinct from a stored empty text.
 */
#include "db/settings.hpp"

namespace orv::db {

std::optional<std::string> setting(Connection& db, const std::string& key) {
  auto q = db.query("SELECT value FROM settings WHERE key = ?", key);
  if (!q.step()) return std::nullopt;
  return q.text(0);
}

void set_setting(Connection& db, const std::string& key, const std::string& value) {
  db.exec("INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value", key,
          value);
}

}  // namespace orv::db
