/*
 * Takes a file through open, write, an optional settle and moveOver, while fd_, created_ and kept_
 * tell the destructor what is left to undo. The folder descriptor is borrowed and must stay open
 * as long as the object lives.
 */
#include "net/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace orv::net {
namespace {

std::string errnoText(int e) { return std::system_category().message(e); }

}  // namespace

TempFile::~TempFile() {
  closeFile();
  // Needs created_, so an open refused by O_EXCL does not delete the file already there.
  if (created_ && !kept_) ::unlinkat(dir_, name_.c_str(), 0);
}

Status TempFile::open(mode_t mode) {
  fd_ = ::openat(dir_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd_ < 0) return fail(errnoText(errno));
  created_ = true;
  return Status::success();
}

bool TempFile::write(const char* data, size_t size, std::string& error) {
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errnoText(errno);
      return false;
    }
    // The system may take fewer bytes than asked, so the loop goes on from there.
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

Status TempFile::settle(mode_t mode) {
  if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) return fail(errnoText(errno));
  return Status::success();
}

Status TempFile::moveOver(const std::string& target) {
  if (!closeFile()) return fail(errnoText(errno));
  if (::renameat(dir_, name_.c_str(), dir_, target.c_str()) != 0) return fail(errnoText(errno));
  kept_ = true;
  return Status::success();
}

bool TempFile::closeFile() {
  if (fd_ < 0) return true;
  // fd_ is cleared first, so the destructor cannot close it twice.
  return ::close(std::exchange(fd_, -1)) == 0;
}

}  // namespace orv::net
