// A uniquely named temporary file beside a target, in the same open folder:
// written, then renamed over the target in one step. Removed on destruction
// unless it was moved into place, so any failure leaves the target as it was.
#pragma once
#include <sys/types.h>

#include <string>

#include "core/result.h"

namespace orv::net {

class TempFile {
 public:
  TempFile(int dir, std::string name) : dir_(dir), name_(std::move(name)) {}
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates it anew (never an existing file or a link) with `mode` before the
  // umask. Fails with the system's text.
  Status open(mode_t mode);

  // Appends all of `data`; false with the system's text in `error`.
  bool write(const char* data, size_t size, std::string& error);

  // Gives it `mode` and flushes it to the disk.
  Status settle(mode_t mode);

  // Closes it and renames it over `target` in the same folder.
  Status moveOver(const std::string& target);

 private:
  bool closeFile();

  int dir_;
  std::string name_;
  int fd_ = -1;
  bool created_ = false;
  bool kept_ = false;
};

}  // namespace orv::net
