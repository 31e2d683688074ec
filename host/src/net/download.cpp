#include "net/download.h"

#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orv::net {
namespace {

std::string errnoText(int e) { return std::system_category().message(e); }

// The open temporary file; removed unless it was moved over the target.
class TempFile {
 public:
  TempFile(int dir, std::string name) : dir_(dir), name_(std::move(name)) {}
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !kept_) ::unlinkat(dir_, name_.c_str(), 0);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Created anew (never an existing file or a link), 0666 before the umask.
  Status open() {
    fd_ = ::openat(dir_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) return fail(errnoText(errno));
    created_ = true;
    return Status::success();
  }

  bool write(const char* data, size_t size, std::string& error) {
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errnoText(errno);
        return false;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  Status moveOver(const std::string& target) {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(errnoText(errno));
    if (::renameat(dir_, name_.c_str(), dir_, target.c_str()) != 0) return fail(errnoText(errno));
    kept_ = true;
    return Status::success();
  }

 private:
  int dir_;
  std::string name_;
  int fd_ = -1;
  bool created_ = false;
  bool kept_ = false;
};

}  // namespace

std::string temporaryNameFor(const std::string& name) {
  unsigned char random[8];
  randombytes_buf(random, sizeof random);
  char hex[sizeof random * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  return "." + name + "." + hex + ".part";
}

Status downloadFile(const std::string& url, int dirFd, const std::string& name, const FetchLimits& limits) {
  if (sodium_init() < 0) return fail("could not start the random number source");
  TempFile temp(dirFd, temporaryNameFor(name));
  if (auto opened = temp.open(); !opened.ok) return opened;
  auto got = fetch(
      url, limits, [&temp](const char* data, size_t size, std::string& error) { return temp.write(data, size, error); },
      "download failed");
  if (!got.ok) return got;
  return temp.moveOver(name);
}

}  // namespace orv::net
