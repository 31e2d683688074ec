/*
 * Starts and settles an asset's registration on its database row. settle_registration() acts only
 * on a row that is still "processing" and due, so calling it again after it has settled changes
 * nothing.
 */
#include "runs/registration.hpp"

#include <algorithm>
#include <cctype>

namespace orv::runs {

bool holds_word(const std::string& text, const std::string& word) {
  // Takes unsigned char because std::tolower is undefined for negative values, which UTF-8 bytes
  // can be as plain char.
  auto lower = [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); };
  std::string t(text.size(), '\0'), w(word.size(), '\0');
  std::transform(text.begin(), text.end(), t.begin(), lower);
  std::transform(word.begin(), word.end(), w.begin(), lower);
  // Matches inside longer words too: "Rejected face" holds "reject".
  return t.find(w) != std::string::npos;
}

void begin_registration(db::Connection& db, const std::string& asset_id, int64_t due_ms) {
  db.exec("UPDATE assets SET bp = 'processing', bp_due_ms = ? WHERE id = ?", due_ms, asset_id);
}

std::optional<std::string> settle_registration(db::Connection& db, const std::string& asset_id, int64_t now_ms) {
  auto q = db.query("SELECT project_id, name, bp, bp_due_ms FROM assets WHERE id = ?", asset_id);
  if (!q.step() || q.is_null(2) || q.text(2) != "processing") return std::nullopt;
  // A missing due time counts as due.
  if (!q.is_null(3) && q.i64(3) > now_ms) return std::nullopt;
  const std::string project_id = q.text(0);
  const char* bp = holds_word(q.text(1), kRejectWord) ? "failed" : "active";
  db.exec("UPDATE assets SET bp = ?, bp_due_ms = NULL WHERE id = ?", bp, asset_id);
  return project_id;
}

}  // namespace orv::runs
