#include "commands/path_rules.h"

namespace fs = std::filesystem;

namespace orv::cmd {

Result<RootedPath> allowPath(const RootSet& roots, std::string_view text, LastPart last) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  if (text.find('\0') != std::string_view::npos) return fail("a path may not contain a NUL character");
  if (text.empty() || text.front() != '/') return fail(quoted + " is not an absolute path");

  // Trailing separators name the same entry.
  std::string s(text);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  fs::path p = s;
  // A ".." after a part that does not exist yet would be resolved lexically
  // and could step through a link elsewhere; the page never needs either.
  for (const auto& e : p) {
    if (e == "." || e == "..") return fail(quoted + " may not contain \".\" or \"..\" parts");
  }

  std::error_code ec;
  fs::path resolved;
  if (last == LastPart::Follow || p == p.root_path()) {
    resolved = fs::weakly_canonical(p, ec);
  } else {
    resolved = fs::weakly_canonical(p.parent_path(), ec) / p.filename();
  }
  if (ec) return fail(ec.message());
  auto root = roots.rootOf(resolved);
  if (!root) return fail(quoted + " is not inside a folder chosen in the app");
  fs::path rel = resolved.lexically_relative(*root);
  if (rel == ".") rel.clear();
  // A root that is not a folder is a file the user named in a save dialog:
  // the command may write that one entry, so it is reached from its folder.
  if (rel.empty() && last == LastPart::Keep && root->has_parent_path()) {
    std::error_code dirEc;
    if (!fs::is_directory(*root, dirEc)) return RootedPath{root->parent_path(), root->filename()};
  }
  return RootedPath{*root, rel};
}

}  // namespace orv::cmd
