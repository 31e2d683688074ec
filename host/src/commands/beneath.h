// File operations that stay below an opened root folder. On Linux every
// path is opened with openat2(RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS) from
// a descriptor of the root, so no link (even one made after the path was
// checked) leads outside it; on a kernel without openat2 the checked
// canonical path is opened as it is.
#pragma once
#include <filesystem>

#include "commands/path_rules.h"
#include "core/result.h"

namespace orv::cmd {

// An open file descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_ = -1;
};

// Opens `rel` (no "." or ".." parts) below the root with `flags`.
Result<Fd> openBeneath(const RootedPath& where, const std::filesystem::path& rel, int flags);

// True when the entry exists below the root (following links; a broken one,
// or one whose target cannot be reached without leaving the root, is false).
Result<bool> existsBeneath(const RootedPath& p);

// Creates the folder and its missing parents (0777 before the umask).
Status makeDirsBeneath(const RootedPath& p);

// The folder holding `p`, opened for *at calls.
Result<Fd> openParentBeneath(const RootedPath& p);

// The platform's text for errno `e`.
std::string errnoText(int e);

}  // namespace orv::cmd
