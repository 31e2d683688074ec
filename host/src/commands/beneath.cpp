/*
 * Opens and creates entries under a root folder by first opening the root and then resolving
 * relative paths from that descriptor. openBelow is the single point these opens pass through, and
 * it chooses between openat2 and plain openat. Failures come back as the system's text for errno,
 * and descriptors are held in Fd so that early returns close them.
 */
#include "commands/beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#if defined(__linux__) && defined(SYS_openat2)
#include <linux/openat2.h>
#define ORV_HAVE_OPENAT2 1
#endif

namespace fs = std::filesystem;

namespace orv::cmd {
namespace {

// Repeats a call that a signal interrupted; any other error is left in errno for the caller.
int retry(int (*fn)(int, const char*, int), int dir, const char* path, int flags) {
  int r;
  do r = fn(dir, path, flags);
  while (r < 0 && errno == EINTR);
  return r;
}

int plainOpen(int dir, const char* path, int flags) { return ::openat(dir, path, flags); }

#ifdef ORV_HAVE_OPENAT2
// Set once the kernel answers ENOSYS, so later opens skip the openat2 attempt; atomic because
// threads may share it.
std::atomic<bool> g_noOpenat2{false};

int beneathOpen(int dir, const char* path, int flags) {
  // Zeroed so that mode is 0, which openat2 demands when flags does not ask to create a file.
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dir, path, &how, sizeof how));
}
#endif

// Opens `rel` relative to `dir` (a descriptor of the root), confined to it.
int openBelow(int dir, const fs::path& rel, int flags) {
  // An empty path means the root itself, and openat would fail on an empty string.
  const char* p = rel.empty() ? "." : rel.c_str();
#ifdef ORV_HAVE_OPENAT2
  if (!g_noOpenat2.load()) {
    int fd = retry(beneathOpen, dir, p, flags | O_CLOEXEC);
    // Only ENOSYS leads to the plain open. Falling back on an error such as EXDEV would follow the
    // very link that openat2 had just refused.
    if (fd >= 0 || errno != ENOSYS) return fd;
    g_noOpenat2.store(true);
  }
#endif
  return retry(plainOpen, dir, p, flags | O_CLOEXEC);
}

Result<Fd> openRoot(const fs::path& root) {
  int fd = retry(plainOpen, AT_FDCWD, root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(errnoText(errno));
  return Fd(fd);
}

}  // namespace

std::string errnoText(int e) { return std::system_category().message(e); }

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

// Closes the descriptor held so far before taking over the other; the self check keeps it from
// closing the one it is about to keep.
Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

Result<Fd> openBeneath(const RootedPath& where, const fs::path& rel, int flags) {
  auto root = openRoot(where.root);
  if (!root.ok) return root.failure();
  int fd = openBelow(root.value.get(), rel, flags);
  if (fd < 0) return fail(errnoText(errno));
  return Fd(fd);
}

// A root that cannot be opened is a failure, not false, so callers can tell it from a missing
// entry.
Result<bool> existsBeneath(const RootedPath& p) {
  auto root = openRoot(p.root);
  if (!root.ok) return root.failure();
  Fd fd(openBelow(root.value.get(), p.relative, O_PATH));
  // Missing, a broken link, below a file, or (EXDEV) reached only through a
  // link that leaves the root: nothing there the app may use.
  return fd.get() >= 0;
}

Status makeDirsBeneath(const RootedPath& p) {
  auto root = openRoot(p.root);
  if (!root.ok) return root.failure();
  fs::path sofar;
  // For "a/b" this opens the root and makes "a", then opens "a" and makes "b". Each parent is
  // resolved from the root again, so a link put in its place meanwhile is subject to the same
  // confinement.
  for (const auto& part : p.relative) {
    Fd parent(openBelow(root.value.get(), sofar, O_PATH | O_DIRECTORY));
    if (parent.get() < 0) return fail(errnoText(errno));
    // EEXIST may also mean a file stands there; the next open with O_DIRECTORY catches that.
    if (::mkdirat(parent.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return fail(errnoText(errno));
    sofar /= part;
  }
  // What stands at the path now must be a folder reached without leaving the root.
  Fd made(openBelow(root.value.get(), sofar, O_PATH | O_DIRECTORY));
  if (made.get() < 0) return fail(errnoText(errno));
  return Status::success();
}

Result<Fd> openParentBeneath(const RootedPath& p) {
  // An empty relative path is the root itself, which has no parent below the root.
  if (p.relative.empty()) return fail("\"" + p.full().string() + "\" does not name a file or folder");
  return openBeneath(p, p.relative.parent_path(), O_PATH | O_DIRECTORY);
}

}  // namespace orv::cmd
