// A fresh folder under the system temp folder, removed with everything in it.
#pragma once
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

namespace orv::test {

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X's in place, so it needs a writable string of its own.
    std::string tmpl = (std::filesystem::temp_directory_path() / "orv-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    // Resolves links in the temp path, so that tests can compare it with canonical paths.
    path_ = std::filesystem::canonical(tmpl);
  }
  ~TempDir() {
    // With an error code, `remove_all` reports failures there instead of throwing filesystem
    // errors out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the same folder a second time, possibly while the other one is still in
  // use.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The names in a folder (to see stray temporary files).
inline std::set<std::string> entries(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// A file that cannot be opened reads as empty text, so callers cannot tell it from an empty file.
inline std::string readAll(const std::filesystem::path& p) {
  std::string out;
  if (FILE* f = std::fopen(p.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

inline void writeAll(const std::filesystem::path& p, const std::string& data) {
  if (FILE* f = std::fopen(p.c_str(), "wb")) {
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
}

}  // namespace orv::test
