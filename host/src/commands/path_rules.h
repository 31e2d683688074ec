// Which paths the file commands may touch: absolute paths that lie, in their
// canonical form (links resolved, "." and ".." removed), inside a folder or
// file the user chose through a host dialog.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/roots.h"

namespace orv::cmd {

enum class LastPart {
  Follow,  // resolve a link in the last part too (the command acts on what it points to)
  Keep,    // resolve the parent only (rename and replace act on the entry itself)
};

struct AllowedPath {
  std::filesystem::path path;  // canonical form to act on
};

// The canonical path, or the refusal text.
std::variant<AllowedPath, std::string> allowPath(const RootSet& roots, std::string_view text, LastPart last);

// Refusal text when no single root holds both `a` and `b` (canonical).
std::optional<std::string> refuseUnlessSameRoot(const RootSet& roots, const std::filesystem::path& a,
                                                const std::filesystem::path& b);

}  // namespace orv::cmd
