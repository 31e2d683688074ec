// The updater's cost against plain tools, measured in the same run:
//   1. download, size and signature check, flush and rename of a 20 MB bundle
//      from a loopback server, against `curl -o` followed by `sha512sum` of the
//      same file (best of the rounds; target at most 1.1x);
//   2. the signature check of a 200 MB bundle (SHA-512, statement, Ed25519)
//      against SHA-512 alone (target at most 1.05x).
#include <fcntl.h>
#include <httplib.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "update/signature.h"
#include "update/updater.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Binary megabytes: 20 << 20 is 20,971,520 bytes, and the large bundle is 209,715,200.
constexpr size_t kBundle = 20u << 20;
constexpr size_t kLarge = 200u << 20;
constexpr int kRounds = 5;

// Time passed since the given start. Calls come right after the measured step, before any result
// is checked.
double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

std::string randomBytes(size_t n) {
  std::string s(n, '\0');
  randombytes_buf(s.data(), s.size());
  return s;
}

// The same helper serves the signed statement and the hash-only baseline, so both sides of the
// second ratio use one SHA-512 implementation.
std::string sha512Hex(const std::string& data) {
  unsigned char d[crypto_hash_sha512_BYTES];
  crypto_hash_sha512(d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return orv::update::toHex(d, sizeof d);
}

// Detached Ed25519 signature in Base64. It covers the statement text, which contains the bundle's
// hash, and not the bundle's bytes directly.
std::string sign(const unsigned char* sk, const std::string& text) {
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(), sk);
  return orv::update::toBase64(sig, sizeof sig);
}

}  // namespace

int main() {
  if (sodium_init() < 0) return 1;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  // A new key pair for each run: the public half goes into the updater's settings, the secret half
  // signs both bundles.
  crypto_sign_keypair(pk, sk);
  const std::string keySetting = orv::update::toBase64(pk, sizeof pk);

  std::string tmpl = (fs::temp_directory_path() / "orv-bench-update-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  fs::path dir = fs::canonical(tmpl);
  const std::string bundle = randomBytes(kBundle);
  std::ofstream(dir / "bundle.bin", std::ios::binary) << bundle;

  httplib::Server server;
  server.Get("/updates/bundle.bin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(bundle.size(), "application/octet-stream",
                             [&](size_t offset, size_t length, httplib::DataSink& sink) {
                               // The provider is called again with a new offset until the whole
                               // length is sent. Capping each write at 1 MiB means at least 20
                               // calls for this bundle. The data is served from memory, so reading
                               // a file does not slow either client.
                               return sink.write(bundle.data() + offset, std::min<size_t>(length, 1 << 20));
                             });
  });
  int port = server.bind_to_any_port("127.0.0.1");
  // The port is already bound, so it can go into the origin below; the thread only accepts
  // requests.
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);

  orv::update::Config c;
  c.origin = origin;
  // The running version sits just below the manifest's 0.0.170, which makes the bundle an update.
  c.version = "0.0.169";
  c.arch = "x86_64";
  c.key = keySetting;
  c.executable = dir / "install" / "orvane";
  fs::create_directories(c.executable.parent_path());
  orv::update::Manifest m;
  m.version = "0.0.170";
  m.url = origin + "/updates/bundle.bin";
  m.size = bundle.size();
  // Platform, architecture, version and hash are all part of the signed text, so they have to
  // agree with the settings and manifest above.
  m.signature = sign(sk, orv::update::statement("linux", "x86_64", "0.0.170", sha512Hex(bundle)));

  double best = 1e9, bestBase = 1e9;
  bool ok = true;
  const fs::path theirs = dir / "curl.bin";
  for (int round = 0; round < kRounds && ok; ++round) {
    // Puts a 9-byte file back in place each round, so the size check after the install shows that
    // this round really replaced it. The temporary stream closes at the end of the statement,
    // before the clock starts.
    std::ofstream(c.executable) << "old build";
    auto t0 = Clock::now();
    auto done = orv::update::install(c, m, nullptr);
    best = std::min(best, seconds(t0));
    if (!done.ok || fs::file_size(c.executable) != kBundle) {
      std::fprintf(stderr, "install failed: %s\n", done.error.c_str());
      ok = false;
    }
    // The && makes the exit status non-zero if either tool fails, and sha512sum starts only after
    // a complete download. The measured time also includes starting the shell and both programs.
    std::string cmd = "curl -s --max-time 60 -o '" + theirs.string() + "' '" + m.url + "' && sha512sum '" +
                      theirs.string() + "' > /dev/null";
    t0 = Clock::now();
    int rc = std::system(cmd.c_str());
    bestBase = std::min(bestBase, seconds(t0));
    if (rc != 0) {
      std::fprintf(stderr, "curl or sha512sum failed (%d)\n", rc);
      ok = false;
    }
    // Removed so that curl creates a new file each round instead of overwriting one.
    fs::remove(theirs);
  }
  // stop() lets listen_after_bind return, so the join can finish. The handler reads bundle by
  // reference, which must therefore outlive this thread.
  server.stop();
  serving.join();

  // The signature check of 200 MB against hashing it alone.
  const std::string large = randomBytes(kLarge);
  const std::string largeSig = sign(sk, orv::update::statement("linux", "x86_64", "0.0.170", sha512Hex(large)));
  auto key = orv::update::parseUpdateKey(keySetting);
  double bestVerify = 1e9, bestHash = 1e9;
  // Skipped entirely when an install round failed. The times then keep their starting value, but
  // the ok check further down returns before they are printed.
  for (int round = 0; round < 3 && ok; ++round) {
    auto t0 = Clock::now();
    // Hashing and building the statement are inside the timed part, because the full check is to
    // be compared with hashing alone. The difference is the statement and the Ed25519 step.
    std::string text = orv::update::statement("linux", "x86_64", "0.0.170", sha512Hex(large));
    ok = orv::update::verify(key.value, text, largeSig).ok;
    bestVerify = std::min(bestVerify, seconds(t0));
    t0 = Clock::now();
    // The volatile store keeps the result in use, so the compiler cannot drop the hash whose time
    // is being taken.
    volatile size_t keep = sha512Hex(large).size();
    (void)keep;
    bestHash = std::min(bestHash, seconds(t0));
  }
  fs::remove_all(dir);
  // Reached after clean-up, so the temporary folder is gone on failure too, and ratios are printed
  // only when all rounds succeeded.
  if (!ok) {
    std::fprintf(stderr, "a check failed\n");
    return 1;
  }
  std::printf("update install of 20 MB: %.3f s; curl -o + sha512sum: %.3f s (best of %d)\n", best, bestBase, kRounds);
  std::printf("ratio install / (curl + sha512sum): %.2fx (target <= 1.1x)\n", best / bestBase);
  std::printf("signature check of 200 MB: %.3f s; SHA-512 alone: %.3f s\n", bestVerify, bestHash);
  std::printf("ratio signature check / SHA-512: %.3fx (target <= 1.05x)\n", bestVerify / bestHash);
  return 0;
}
