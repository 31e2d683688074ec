// Folders the user chose through a host dialog. File commands work only
// inside them. Thread-safe: dialogs add on the main thread, commands read on
// workers.
#pragma once
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orv {

class RootSet {
 public:
  // Remembers the roots in `file` (a JSON array of path strings) when given.
  // A list in the older one-path-a-line `legacyFile` is read once when
  // `file` does not exist yet, written to `file`, and removed.
  explicit RootSet(std::optional<std::filesystem::path> file = std::nullopt,
                   std::optional<std::filesystem::path> legacyFile = std::nullopt);

  // Adds a chosen folder (or a chosen file, for save-dialog destinations),
  // in its canonical form. Returns false for a relative path.
  bool add(const std::filesystem::path& p);

  // The root that holds `p` (itself or a descendant); nothing when no root
  // does. `p` must be absolute and canonical (see isInside).
  std::optional<std::filesystem::path> rootOf(const std::filesystem::path& p) const;

  std::vector<std::filesystem::path> all() const;

 private:
  void save() const;
  mutable std::mutex mu_;
  std::vector<std::filesystem::path> roots_;
  std::optional<std::filesystem::path> file_;
};

// True when `p` is `root` or lies below it, element by element. Both must be
// absolute; a trailing separator on either is ignored; a path with a "." or
// ".." element is never inside anything (it is not in canonical form, and a
// lexical answer for it could be wrong once links are resolved).
bool isInside(const std::filesystem::path& p, const std::filesystem::path& root);

}  // namespace orv
