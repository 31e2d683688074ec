// Serves synced library files to the web view over loopback HTTP (the web
// view's media backend cannot play from a custom scheme). Only files below
// a folder the user chose, after resolving the real path, under a secret
// path prefix made for each launch.
#pragma once
#include <memory>
#include <string>

#include "core/roots.h"

namespace orv {

class LocalFiles {
 public:
  explicit LocalFiles(const RootSet& roots, std::string allowOrigin);
  ~LocalFiles();
  LocalFiles(const LocalFiles&) = delete;
  LocalFiles& operator=(const LocalFiles&) = delete;

  // Binds 127.0.0.1 on an ephemeral port and serves on its own thread.
  bool start();
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // The URL prefix the page puts before an absolute file path: origin + "/" + secret.
  std::string prefix() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv
