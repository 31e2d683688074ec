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
  // Remembers the roots in `file` (one absolute path a line) when given.
  explicit RootSet(std::optional<std::filesystem::path> file = std::nullopt);

  // Adds a chosen folder (or a chosen file, for save-dialog destinations),
  // in its canonical form. Returns false for a relative path.
  bool add(const std::filesystem::path& p);

  // The root that holds `p` (itself or a descendant), compared in canonical
  // form; nothing when no root does. `p` must be absolute and already
  // canonical (callers canonicalise, the parent when the path is new).
  std::optional<std::filesystem::path> rootOf(const std::filesystem::path& p) const;

  std::vector<std::filesystem::path> all() const;

 private:
  void save() const;
  mutable std::mutex mu_;
  std::vector<std::filesystem::path> roots_;
  std::optional<std::filesystem::path> file_;
};

// True when `p` is `root` or lies below it (both canonical, lexical test).
bool isInside(const std::filesystem::path& p, const std::filesystem::path& root);

}  // namespace orv
