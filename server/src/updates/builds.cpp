/*
 * Stores signed app bundles and picks the builds to offer from the table that records them.
 * Publishing checks the request, copies the file under a temporary name while hashing it, checks
 * the signature if a public key was given, and only then renames the file and writes its row. The
 * lookups read that table and compare versions in code, because text order in SQL would put 0.0.9
 * above 0.0.170.
 */
#include "updates/builds.hpp"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "release/release.h"
#include "util/random.hpp"

namespace orv::updates {
namespace {

namespace fs = std::filesystem;

// Answers an empty string for malformed input, which callers catch by checking the decoded length.
// The buffer has room for 3 bytes per 4 characters plus 3 spare: 88 characters get 69 bytes, cut
// to 64 for a signature. With an end pointer the decoder may stop early and still report success,
// so the end is compared too; a trailing newline is therefore refused.
std::string from_base64(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return {};
  out.resize(len);
  return out;
}

// Reads by position, so the indexes must follow the column order in kColumns.
Build read_build(db::Query& q) {
  Build b;
  b.target = q.text(0);
  b.arch = q.text(1);
  b.version = q.text(2);
  b.file = q.text(3);
  b.size = q.i64(4);
  b.signature = q.text(5);
  b.key_id = q.text(6);
  b.notes = q.text(7);
  b.published = q.text(8);
  return b;
}

constexpr const char* kColumns =
    "SELECT target, arch, version, file, size, signature, key_id, notes, published FROM published_builds";

[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error(why); }

}  // namespace

// Names become part of the stored file name, and this alphabet leaves out dots, slashes and the
// hyphen that separates the parts there.
bool is_platform_name(std::string_view v) {
  if (v.empty() || v.size() > 20) return false;
  for (char c : v)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

std::optional<Build> newest_after(db::Connection& db, const std::string& target, const std::string& arch,
                                  const std::string& current) {
  auto q = db.query(std::string(kColumns) + " WHERE target = ? AND arch = ?", target, arch);
  std::optional<Build> best;
  while (q.step()) {
    Build b = read_build(q);
    // An equal version is skipped too, so a client that is up to date gets no build.
    if (release::compareVersions(b.version, current) <= 0) continue;
    if (!best || release::compareVersions(b.version, best->version) > 0) best = std::move(b);
  }
  return best;
}

std::vector<Build> newest_per_platform(db::Connection& db) {
  auto q = db.query(std::string(kColumns) + " ORDER BY target, arch");
  std::vector<Build> out;
  while (q.step()) {
    Build b = read_build(q);
    auto same =
        std::find_if(out.begin(), out.end(), [&](const Build& o) { return o.target == b.target && o.arch == b.arch; });
    // Holds one entry per target and architecture; a later row replaces it only when its version
    // is higher.
    if (same == out.end()) {
      out.push_back(std::move(b));
    } else if (release::compareVersions(b.version, same->version) > 0) {
      *same = std::move(b);
    }
  }
  std::sort(out.begin(), out.end(),
            [](const Build& a, const Build& b) { return release::compareVersions(a.version, b.version) > 0; });
  return out;
}

fs::path bundle_dir(const std::string& data_dir) { return fs::path(data_dir) / "updates"; }

Build publish(db::Connection& db, const std::string& data_dir, const PublishRequest& r, const std::string& now_iso) {
  if (sodium_init() < 0) refuse("the signature library could not start");
  if (!is_platform_name(r.target)) refuse("--target needs a name of a-z, 0-9 and _");
  if (!is_platform_name(r.arch)) refuse("--arch needs a name of a-z, 0-9 and _");
  if (!release::isVersion(r.version)) refuse("--version needs a version such as 0.0.170");
  std::string sig = from_base64(r.signature);
  if (sig.size() != crypto_sign_BYTES) refuse("--signature is not a base64 Ed25519 signature");

  std::string key_id = r.key_id;
  std::string key;
  if (!r.public_key.empty()) {
    key = from_base64(r.public_key);
    if (key.size() != crypto_sign_PUBLICKEYBYTES) refuse("--public-key is not a base64 32-byte key");
    std::string derived = release::keyIdOf(reinterpret_cast<const unsigned char*>(key.data()), key.size());
    // A key id given along with a key has to match the one derived from it; a key id alone is
    // recorded as given.
    if (!key_id.empty() && key_id != derived) refuse("--key-id is not the id of --public-key");
    key_id = derived;
  }
  if (key_id.empty()) refuse("give --public-key (or --key-id)");

  std::error_code ec;
  if (!fs::is_regular_file(r.file, ec)) refuse("cannot read " + r.file);
  std::ifstream in(r.file, std::ios::binary);
  if (!in) refuse("cannot read " + r.file);

  // Copy into place under a temporary name while hashing, then rename.
  fs::path dir = bundle_dir(data_dir);
  fs::create_directories(dir, ec);
  if (ec) refuse("cannot create " + dir.string());
  const std::string name = "orvane-" + r.target + "-" + r.arch + "-" + r.version;
  // Being in the target directory keeps the later rename within one file system, and the fresh id
  // keeps concurrent publishes of the same build from sharing a temporary file.
  fs::path temp = dir / ("." + name + "." + new_id() + ".part");
  uint64_t size = 0;
  crypto_hash_sha512_state hash;
  crypto_hash_sha512_init(&hash);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) refuse("cannot write " + temp.string());
    std::vector<char> buf(1 << 20);
    while (in) {
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      // The last read usually comes up short and sets the fail state, yet its bytes count: a 2.5
      // MiB file arrives as 1, 1 and 0.5 MiB, and the loop ends after the third.
      auto n = static_cast<size_t>(in.gcount());
      size += n;
      if (size > kMaxBundleSize) break;
      crypto_hash_sha512_update(&hash, reinterpret_cast<unsigned char*>(buf.data()), n);
      out.write(buf.data(), static_cast<std::streamsize>(n));
    }
    out.flush();
    // Only bad() is tested on the input, since eof and fail are also set by a normal end of file.
    bool bad = in.bad() || !out || size > kMaxBundleSize || size == 0;
    if (bad) {
      out.close();
      fs::remove(temp, ec);
      refuse(size == 0               ? r.file + " is empty"
             : size > kMaxBundleSize ? r.file + " is larger than 200 MB"
                                     : "cannot copy " + r.file);
    }
  }
  unsigned char digest[crypto_hash_sha512_BYTES];
  crypto_hash_sha512_final(&hash, digest);
  if (!key.empty()) {
    // The signed text is built from target, architecture, version and the hash of the bytes just
    // copied, not from the file alone. Without a public key this check is skipped and the
    // signature is stored with only its form checked.
    std::string text = release::statement(r.target, r.arch, r.version, release::toHex(digest, sizeof digest));
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                    reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                    reinterpret_cast<const unsigned char*>(key.data())) != 0) {
      fs::remove(temp, ec);
      refuse("the signature does not verify with --public-key for this file, target, architecture and version");
    }
  }
  // The bundle takes its final name before the row is written, so a new row does not point to a
  // file that is still being copied.
  fs::rename(temp, dir / name, ec);
  if (ec) {
    fs::remove(temp, ec);
    refuse("cannot store the bundle under " + dir.string());
  }

  Build b{r.target, r.arch, r.version, name, r.signature, key_id, r.notes, now_iso, static_cast<int64_t>(size)};
  // Delete and insert commit together, so publishing a version again replaces its row without
  // readers seeing a gap between the two.
  db::Transaction tx(db, db::Transaction::Kind::Write);
  db.exec("DELETE FROM published_builds WHERE target = ? AND arch = ? AND version = ?", b.target, b.arch, b.version);
  db.exec(
      "INSERT INTO published_builds (id, target, arch, version, file, size, signature, key_id, notes, published) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      new_id(), b.target, b.arch, b.version, b.file, b.size, b.signature, b.key_id, b.notes, b.published);
  tx.commit();
  return b;
}

}  // namespace orv::updates
