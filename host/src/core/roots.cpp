#include "core/roots.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace orv {
namespace {

// The path's elements without a trailing empty one; nothing when it is not
// absolute or has a "." or ".." element.
std::optional<std::vector<std::string>> elements(const fs::path& p) {
  if (!p.is_absolute()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : p) {
    if (e == "." || e == "..") return std::nullopt;
    if (!e.empty()) out.push_back(e.string());
  }
  return out;
}

std::vector<fs::path> readJson(const fs::path& file) {
  std::vector<fs::path> out;
  std::ifstream in(file);
  if (!in) return out;
  std::stringstream text;
  text << in.rdbuf();
  auto doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (!doc.is_array()) return out;
  for (const auto& e : doc) {
    if (e.is_string()) {
      fs::path p = e.get<std::string>();
      if (p.is_absolute()) out.push_back(p);
    }
  }
  return out;
}

std::vector<fs::path> readLines(const fs::path& file) {
  std::vector<fs::path> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '/') out.emplace_back(line);
  }
  return out;
}

}  // namespace

bool isInside(const fs::path& p, const fs::path& root) {
  auto pe = elements(p), re = elements(root);
  if (!pe || !re || re->size() > pe->size()) return false;
  return std::equal(re->begin(), re->end(), pe->begin());
}

RootSet::RootSet(std::optional<fs::path> file, std::optional<fs::path> legacyFile) : file_(std::move(file)) {
  if (!file_) return;
  std::error_code ec;
  if (fs::exists(*file_, ec) || !legacyFile || !fs::exists(*legacyFile, ec)) {
    roots_ = readJson(*file_);
    return;
  }
  roots_ = readLines(*legacyFile);
  save();
  fs::remove(*legacyFile, ec);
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

// Written to a temporary file and renamed, so a crash never leaves half a list.
void RootSet::save() const {
  if (!file_) return;
  nlohmann::json doc = nlohmann::json::array();
  for (const auto& r : all()) {
    // JSON text is UTF-8: a root whose name is not stays chosen for this run
    // only (written with its bad bytes replaced it would name another path).
    try {
      (void)nlohmann::json(r.string()).dump();
      doc.push_back(r.string());
    } catch (const nlohmann::json::exception&) {
    }
  }
  std::error_code ec;
  fs::create_directories(file_->parent_path(), ec);
  fs::path tmp = *file_;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << doc.dump() << "\n";
    if (!out) return;
  }
  fs::rename(tmp, *file_, ec);
}

}  // namespace orv
