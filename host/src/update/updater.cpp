/*
 * Finds, downloads and installs a newer build. Updater::check fetches the offer, has
 * acceptManifest vet it and stores it under a random id; Updater::install takes that id back, so
 * it works only from an offer that check accepted. The free install streams the bundle into a
 * temporary file while hashing it, then verifies the signature over the statement, and only then
 * renames the file over the executable. mu_ guards offers_ and is not held during network work.
 */
#include "update/updater.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "net/download.h"
#include "net/http_fetch.h"
#include "net/temp_file.h"
#include "release/release.h"

namespace orv::update {
namespace {

namespace fs = std::filesystem;

constexpr long kCheckSeconds = 20;
constexpr long kConnectSeconds = 20;
constexpr long kInstallSeconds = 1800;
constexpr auto kProgressEvery = std::chrono::milliseconds(50);

std::string errnoText(int e) { return std::system_category().message(e); }

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// expanded again.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// An open folder descriptor, closed on scope exit.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Passes on download progress, coalescing chunks to about 20 events a second.
class Pacer {
 public:
  explicit Pacer(const Progress& p) : progress_(p) {}
  // Chunks add up in pending_ until 50 ms have passed since the last flush; whatever is left at
  // the end needs an explicit flush.
  void add(size_t n) {
    pending_ += n;
    auto now = std::chrono::steady_clock::now();
    if (now - last_ >= kProgressEvery) flush(now);
  }
  void flush(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
    if (pending_ > 0 && progress_) progress_("Progress", {{"chunkLength", pending_}});
    pending_ = 0;
    last_ = now;
  }

 private:
  const Progress& progress_;
  uint64_t pending_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

Result<std::string> textField(const Json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return fail(std::string("the update offer has no ") + name);
  return it->get<std::string>();
}

}  // namespace

const char* hostArch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
#error "updates are published for x86_64 and aarch64 only"
#endif
}

std::string checkUrl(const Config& c) {
  std::string path = c.endpoint;
  replaceAll(path, "{{target}}", c.target);
  replaceAll(path, "{{arch}}", c.arch);
  replaceAll(path, "{{current_version}}", c.version);
  std::string origin = c.origin;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin + path;
}

// The checks run before the bundle is downloaded, and the first that fails decides the message. A
// missing key_id is not refused where it is read, but it leaves keyId empty for the later
// comparison with the build's key id.
Result<Manifest> acceptManifest(const Config& c, const Json& body) {
  if (!body.is_object()) return fail("the update offer is not a JSON object");
  Manifest m;
  for (auto [field, name] : {std::pair{&m.version, "version"}, {&m.url, "url"}, {&m.signature, "signature"}}) {
    auto v = textField(body, name);
    if (!v.ok) return v.failure();
    *field = v.value;
  }
  if (body.contains("key_id") && body["key_id"].is_string()) m.keyId = body["key_id"];
  if (body.contains("pub_date") && body["pub_date"].is_string()) m.pubDate = body["pub_date"];
  if (body.contains("notes") && body["notes"].is_string()) m.notes = body["notes"];

  if (compareVersions(m.version, c.version) <= 0)
    return fail("the offered version " + m.version + " is not newer than " + c.version);
  if (m.url.rfind("https://", 0) != 0 && !net::allowUrl(m.url, c.origin).ok)
    return fail("the update is not offered over https or from the app's server");
  auto size = body.find("size");
  // is_number_unsigned turns away negative, fractional and quoted sizes; zero is refused as well.
  if (size == body.end() || !size->is_number_unsigned() || size->get<uint64_t>() == 0)
    return fail("the update offer does not give the bundle's size");
  m.size = size->get<uint64_t>();
  if (m.size > kMaxBundleSize) return fail("the update is larger than 200 MB");

  auto key = parseUpdateKey(c.key);
  if (!key.ok) return key.failure();
  // Only the form is tested here; the signature covers the bundle's hash, which is known after the
  // download.
  if (auto sig = parseSignature(m.signature); !sig.ok) return sig.failure();
  if (m.keyId != key.value.id) return fail("the update is signed with another key");
  if (::access(c.executable.parent_path().c_str(), W_OK) != 0) return fail(kNotWritable);
  return m;
}

Status install(const Config& c, const Manifest& m, const Progress& progress) {
  auto key = parseUpdateKey(c.key);
  if (!key.ok) return key.failure();
  const fs::path folder = c.executable.parent_path();
  const std::string name = c.executable.filename().string();
  // Declared before incoming, which is given this descriptor, so the folder is closed after
  // incoming is destroyed.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return fail(kNotWritable);
  struct stat current {};
  if (::fstatat(dir.get(), name.c_str(), &current, 0) != 0)
    return fail("the app's file is missing: " + errnoText(errno));

  // The downloaded build goes beside the executable, removed unless it is
  // renamed over it.
  net::TempFile incoming(dir.get(), net::temporaryNameFor(name));
  if (auto opened = incoming.open(0700); !opened.ok) return fail("could not write the update: " + opened.error);

  crypto_hash_sha512_state hash;
  crypto_hash_sha512_init(&hash);
  uint64_t received = 0;
  bool started = false;
  Pacer pacer(progress);
  // Returning false with error set refuses a chunk. The size test comes first, so bytes beyond the
  // announced size are neither hashed nor written.
  auto sink = [&](const char* data, size_t size, std::string& error) {
    // Started goes out with the first chunk, so a download that fails before any data reports no
    // start.
    if (!started) {
      started = true;
      if (progress) progress("Started", {{"contentLength", m.size}});
    }
    received += size;
    if (received > m.size) {
      error = "the update is larger than announced";
      return false;
    }
    crypto_hash_sha512_update(&hash, reinterpret_cast<const unsigned char*>(data), size);
    if (!incoming.write(data, size, error)) {
      error = "could not write the update: " + error;
      return false;
    }
    pacer.add(size);
    return true;
  };
  net::FetchLimits limits{kConnectSeconds, kInstallSeconds, c.cancel};
  if (auto got = net::fetch(m.url, limits, sink, "update download failed"); !got.ok) return got;
  // Reports the bytes the pacer still holds, so that the chunk lengths add up to the received size
  // before Finished.
  pacer.flush();
  if (received != m.size) return fail("the update is smaller than announced");
  // Marks the end of the download only; the signature check and the rename can still fail.
  if (progress) progress("Finished", Json::object());

  unsigned char digest[crypto_hash_sha512_BYTES];
  crypto_hash_sha512_final(&hash, digest);
  // The version comes from the offer and the hash from the received bytes, so a change to either
  // makes the signature check fail.
  std::string text = statement(c.target, c.arch, m.version, toHex(digest, sizeof digest));
  if (auto ok = verify(key.value, text, m.signature); !ok.ok) return ok;
  // Passes on the old file's permission bits with full owner access added: 0644 becomes 0744.
  if (auto settled = incoming.settle((current.st_mode & 0777) | S_IRWXU); !settled.ok)
    return fail("could not write the update: " + settled.error);
  if (auto moved = incoming.moveOver(name); !moved.ok) return fail("could not replace the app: " + moved.error);
  ::fsync(dir.get());
  return Status::success();
}

Result<Json> Updater::check() {
  Config c = config_();
  std::string body;
  auto sink = [&body](const char* data, size_t size, std::string& error) {
    // Caps the offer at 1 MiB, tested before the append, so body does not grow past it.
    if (body.size() + size > (1u << 20)) {
      error = "the update offer is too large";
      return false;
    }
    body.append(data, size);
    return true;
  };
  net::FetchLimits limits{kCheckSeconds, kCheckSeconds, c.cancel};
  if (auto got = net::fetch(checkUrl(c), limits, sink, "update check failed"); !got.ok) return got.failure();
  if (body.empty()) return Json{{"available", false}};
  Json parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return fail("the update offer is not JSON");
  auto m = acceptManifest(c, parsed);
  if (!m.ok) return m.failure();

  unsigned char random[12];
  // libsodium is already started here, because acceptManifest went through parseUpdateKey.
  randombytes_buf(random, sizeof random);
  std::string rid = toHex(random, sizeof random);
  Json answer{{"available", true},          {"rid", rid},
              {"version", m.value.version}, {"currentVersion", c.version},
              {"notes", m.value.notes},     {"date", m.value.pubDate}};
  std::lock_guard lock(mu_);
  offers_.clear();  // only the latest offer can be installed
  offers_.emplace(rid, std::move(m.value));
  return answer;
}

// Copies the offer out so the lock is not held during the download. The offer stays in the map, so
// a failed install can be tried again with the same rid until a later successful check replaces
// it.
Status Updater::install(const std::string& rid, const Progress& progress) {
  Manifest m;
  {
    std::lock_guard lock(mu_);
    auto it = offers_.find(rid);
    if (it == offers_.end()) return fail("no such update offer — check for updates again");
    m = it->second;
  }
  return orv::update::install(config_(), m, progress);
}

}  // namespace orv::update
