/*
 * Keeps the list of folders the user picked and tells which of them holds a path. The constructor
 * reads the saved list, add extends it in memory and then rewrites the file, and rootOf tests a
 * path against the roots with isInside. One mutex guards the list; save locks it again through
 * all, so save must be called with the lock released.
 */
#include "platform/roots.h"

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace orv {

bool isInside(const fs::path& p, const fs::path& root) {
  auto r = root.begin(), q = p.begin();
  // Whole components are compared, so /a/bc is not inside /a/b although its text starts the same.
  for (; r != root.end(); ++r, ++q) {
    if (r->empty()) continue;  // trailing separator
    if (q == p.end() || *q != *r) return false;
  }
  return true;
}

RootSet::RootSet(std::optional<fs::path> file) : file_(std::move(file)) {
  if (!file_) return;
  std::ifstream in(*file_);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '/') roots_.emplace_back(line);
  }
}

bool RootSet::add(const fs::path& p) {
  if (!p.is_absolute()) return false;
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  if (ec) c = p.lexically_normal();
  {
    std::lock_guard lock(mu_);
    if (std::find(roots_.begin(), roots_.end(), c) != roots_.end()) return true;
    roots_.push_back(c);
  }
  save();
  return true;
}

std::optional<fs::path> RootSet::rootOf(const fs::path& p) const {
  std::lock_guard lock(mu_);
  for (const auto& r : roots_) {
    if (isInside(p, r)) return r;
  }
  return std::nullopt;
}

std::vector<fs::path> RootSet::all() const {
  std::lock_guard lock(mu_);
  return roots_;
}

void RootSet::save() const {
  if (!file_) return;
  std::vector<fs::path> copy = all();
  std::error_code ec;
  fs::create_directories(file_->parent_path(), ec);
  fs::path tmp = *file_;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    for (const auto& r : copy) out << r.string() << "\n";
    if (!out) return;
  }
  fs::rename(tmp, *file_, ec);
}

}  // namespace orv
