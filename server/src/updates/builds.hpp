// Published builds of the desktop app: what the update endpoint offers and
// /updates/ serves. A build is a signed bundle stored under <data>/updates/.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"

namespace orv::updates {

inline constexpr uint64_t kMaxBundleSize = 200ull << 20;

// A target or architecture name: 1-20 of a-z, 0-9 and "_".
bool is_platform_name(std::string_view v);

struct Build {
  std::string target, arch, version, file, signature, key_id, notes, published;
  int64_t size = 0;
};

// The newest build for `target` and `arch` newer than `current`.
std::optional<Build> newest_after(db::Connection& db, const std::string& target, const std::string& arch,
                                  const std::string& current);
// The newest build of each target and architecture, newest first.
std::vector<Build> newest_per_platform(db::Connection& db);

std::filesystem::path bundle_dir(const std::string& data_dir);

struct PublishRequest {
  std::string target, arch, version, file, signature, notes;
  std::string public_key;  // base64 of the 32-byte key: the signature is verified with it
  std::string key_id;      // else the id the manifest names
};

// Copies the bundle into <data>/updates/ and records it (replacing an earlier
// build of the same target, architecture and version). Throws
// std::runtime_error with the reason when the request is refused: a bad name
// or version, an unreadable or oversized file, a malformed signature, or one
// that does not verify with the given key.
Build publish(db::Connection& db, const std::string& data_dir, const PublishRequest& r, const std::string& now_iso);

}  // namespace orv::updates
