#include "commands/path_rules.h"

namespace fs = std::filesystem;

namespace orv::cmd {
namespace {

std::string outside(std::string_view text) {
  return "\"" + std::string(text) + "\" is not inside a folder chosen in the app";
}

}  // namespace

std::variant<AllowedPath, std::string> allowPath(const RootSet& roots, std::string_view text, LastPart last) {
  if (text.find('\0') != std::string_view::npos) return std::string("a path may not contain a NUL character");
  fs::path p{std::string(text)};
  if (text.empty() || !p.is_absolute()) return "\"" + std::string(text) + "\" is not an absolute path";

  // Trailing separators name the same entry.
  std::string s(text);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  p = s;

  std::error_code ec;
  fs::path resolved;
  if (last == LastPart::Follow || p == p.root_path()) {
    resolved = fs::weakly_canonical(p, ec);
  } else {
    fs::path name = p.filename();
    if (name == "." || name == "..") return "\"" + std::string(text) + "\" does not name a file or folder";
    resolved = fs::weakly_canonical(p.parent_path(), ec) / name;
  }
  if (ec) return ec.message();
  if (!roots.rootOf(resolved)) return outside(text);
  return AllowedPath{resolved};
}

std::optional<std::string> refuseUnlessSameRoot(const RootSet& roots, const fs::path& a, const fs::path& b) {
  for (const fs::path& r : roots.all()) {
    if (isInside(a, r) && isInside(b, r)) return std::nullopt;
  }
  return "\"" + a.string() + "\" and \"" + b.string() + "\" are not inside the same chosen folder";
}

}  // namespace orv::cmd
