// Which paths the file commands may touch, and how they touch them.
//
// A path must be absolute, without "." or ".." parts, and lie, in its
// canonical form (links resolved), inside a folder or file the user chose
// through a host dialog. The command then acts relative to the opened root
// (see beneath.h), so a link swapped in between the check and the use still
// cannot lead outside it.
#pragma once
#include <filesystem>
#include <string_view>

#include "core/result.h"
#include "core/roots.h"

namespace orv::cmd {

enum class LastPart {
  Follow,  // resolve a link in the last part too (the command acts on what it points to)
  Keep,    // resolve the parent only (rename and replace act on the entry itself)
};

struct RootedPath {
  std::filesystem::path root;      // the chosen root that holds it (canonical)
  std::filesystem::path relative;  // canonical, below the root; empty for the root itself
  std::filesystem::path full() const { return relative.empty() ? root : root / relative; }
};

// The checked path, or the refusal text.
Result<RootedPath> allowPath(const RootSet& roots, std::string_view text, LastPart last);

}  // namespace orv::cmd
