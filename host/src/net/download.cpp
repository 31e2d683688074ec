#include "net/download.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace orv::net {
namespace {

std::string errnoText(int e) { return std::system_category().message(e); }

// The open temporary file; removed unless it was moved over the target.
class TempFile {
 public:
  explicit TempFile(fs::path p) : path_(std::move(p)) {}
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Created anew (never an existing file), 0666 before the umask.
  std::optional<std::string> open() {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      int e = errno;
      path_.clear();  // nothing of ours to remove
      return errnoText(e);
    }
    return std::nullopt;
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

  std::optional<std::string> moveOver(const fs::path& target) {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return errnoText(errno);
    if (::rename(path_.c_str(), target.c_str()) != 0) return errnoText(errno);
    kept_ = true;
    return std::nullopt;
  }

 private:
  fs::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

}  // namespace

fs::path temporaryNameFor(const fs::path& target) {
  unsigned char random[8];
  randombytes_buf(random, sizeof random);
  char hex[sizeof random * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  return target.parent_path() / ("." + target.filename().string() + "." + hex + ".part");
}

std::optional<std::string> downloadFile(const std::string& url, const fs::path& target, const FetchLimits& limits) {
  if (sodium_init() < 0) return "could not start the random number source";
  TempFile temp(temporaryNameFor(target));
  if (auto err = temp.open()) return err;

  FetchResult r = fetch(url, limits, [&temp](const char* data, size_t size, std::string& error) {
    return temp.write(data, size, error);
  });
  if (r.badStatus()) return "download failed (" + statusText(r) + ")";
  if (!r.ok) return r.error;
  return temp.moveOver(target);
}

}  // namespace orv::net
