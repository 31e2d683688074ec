// The app's updater: asks the server for a newer build, downloads it beside
// the executable, checks its size and signature, and renames it over the
// executable in one step. Any failure removes the downloaded file and leaves
// the running build as it was.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "update/signature.h"

namespace orv::update {

using Json = nlohmann::json;

inline constexpr uint64_t kMaxBundleSize = 200ull << 20;
inline constexpr const char* kNotWritable = "the app folder is not writable — install the new build by hand";

struct Config {
  std::string origin;    // the server origin (server_url's answer)
  std::string endpoint;  // path template with {{target}}, {{arch}}, {{current_version}}
  std::string version;   // this build's version
  std::string target = "linux";
  std::string arch;                  // "x86_64" or "aarch64"
  std::string key;                   // the update-key setting (base64)
  std::filesystem::path executable;  // resolved path of the file to replace
  const std::atomic<bool>* cancel = nullptr;
};

struct Manifest {
  std::string version, pubDate, notes, url, signature, keyId;
  uint64_t size = 0;
};

// The architecture this host was built for.
const char* hostArch();

// The check's URL: origin + the endpoint with its fields filled.
std::string checkUrl(const Config& c);

// Accepts a manifest only when it offers a newer version, from an https URL
// or the server origin, within the size limit, signed (well-formed) with the
// build's key, and the executable's folder is writable.
Result<Manifest> acceptManifest(const Config& c, const Json& body);

// Progress of an install: "Started" {contentLength}, "Progress" {chunkLength}
// (at most about 20 a second) and "Finished" once the download is complete.
using Progress = std::function<void(const std::string& event, const Json& data)>;

// Downloads `m`'s bundle, checks it and renames it over `c.executable`.
Status install(const Config& c, const Manifest& m, const Progress& progress);

// Checks and installs by offer id, so the page never hands the host a URL.
class Updater {
 public:
  explicit Updater(std::function<Config()> config) : config_(std::move(config)) {}

  // {available: false}, or {available, rid, version, currentVersion}.
  Result<Json> check();
  Status install(const std::string& rid, const Progress& progress);

 private:
  std::function<Config()> config_;
  std::mutex mu_;
  std::map<std::string, Manifest> offers_;
};

}  // namespace orv::update
