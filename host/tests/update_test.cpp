// The updater against a loopback server: a bundle replaces the "installed"
// executable only when its size, key and signature all hold, every refusal
// leaves the old file and no downloaded file behind, and the old file stays
// intact until the final rename.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "release/release.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "update/signature.h"
#include "update/updater.h"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::update;

namespace {

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// A fresh signing key pair that stands for the release key. `setting` and `id` give its public
// half in the two forms that the configuration and the manifest carry.
struct KeyPair {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  KeyPair() { crypto_sign_keypair(pk, sk); }
  std::string setting() const { return toBase64(pk, sizeof pk); }
  std::string id() const { return keyIdOf(pk, sizeof pk); }
  // Hashes the bundle with SHA-512 and signs a statement that joins target, architecture, version
  // and the hash in hex. A signature is therefore valid for one bundle in one role: the same bytes
  // offered under another version do not verify.
  std::string sign(const std::string& target, const std::string& arch, const std::string& version,
                   const std::string& bundle) const {
    unsigned char digest[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(digest, reinterpret_cast<const unsigned char*>(bundle.data()), bundle.size());
    std::string text = statement(target, arch, version, toHex(digest, sizeof digest));
    unsigned char sig[crypto_sign_BYTES];
    // The length output is null because a detached signature has the fixed size
    // `crypto_sign_BYTES`.
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(), sk);
    return toBase64(sig, sizeof sig);
  }
};

// Parts compare as numbers, so "0.0.10" is above "0.0.9" although it sorts lower as text. A
// missing part or one that is not a number counts as 0, which makes "1.x.3" equal to "1.0.3".
// `isVersion` is the stricter of the two and accepts one to three numeric parts.
TEST(UpdateVersions, ComparePartByPartWithMissingPartsAsZero) {
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"0.0.170", "0.0.169", 1}, {"0.0.169", "0.0.169", 0}, {"00.00.169", "0.0.169", 0},
      {"0.1", "0.0.170", 1},     {"1.2", "1.2.0", 0},       {"0.0.9", "0.0.10", -1},
      {"1.x.3", "1.0.3", 0},     {"", "0.0.0", 0},          {"2", "1.99.99", 1},
  };
  for (const auto& c : cases) {
    int r = compareVersions(c.a, c.b);
    // Reduces the result to -1, 0 or 1, so the test depends on its sign and not on its size.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  for (const char* good : {"0.0.170", "1", "1.2", "10.20.30"}) EXPECT_TRUE(isVersion(good)) << good;
  for (const char* bad : {"", "1.", ".1", "1..2", "1.2.3.4", "v1", "1.2-beta", "1 .2"})
    EXPECT_FALSE(isVersion(bad)) << bad;
}

TEST(UpdateKeys, SettingMustBeA32ByteKey) {
  KeyPair k;
  auto key = parseUpdateKey(k.setting());
  ASSERT_TRUE(key.ok) << key.error;
  EXPECT_EQ(key.value.id, k.id());
  EXPECT_EQ(key.value.id.size(), 16u);
  std::string s = k.setting();
  // Forty base64 characters hold just 30 bytes, too few for a key. The others are a key with extra
  // text after it, text that is not base64, and an empty setting.
  for (std::string bad : {s.substr(0, 40), s + "AAAA", std::string("not base64!"), std::string()})
    EXPECT_FALSE(parseUpdateKey(bad).ok) << bad;
}

// Each test gets a loopback server, a folder with an "installed" executable and a signing key. A
// test shapes the manifest or the served bytes, runs check and install through `update`, and then
// looks at the executable and its folder.
class Updates : public ::testing::Test {
 protected:
  void SetUp() override {
    // sodium_init returns 1 when the library is already set up, so any result that is not negative
    // will do.
    ASSERT_GE(sodium_init(), 0);
    // The executable gets a folder of its own, so any other name found there must come from the
    // updater.
    install = tmp.path() / "installation";
    fs::create_directories(install);
    exe = install / "orvane";
    std::ofstream(exe) << "old build";
    // Set explicitly so that the result does not depend on the umask. The success test expects the
    // same mode afterwards.
    fs::permissions(exe, fs::perms(0755));

    auto& r = server.routes();
    r.Get("/api/update/linux/x86_64/0.0.169", [this](const httplib::Request&, httplib::Response& res) {
      // Handlers run on the server's threads while the test thread changes `manifest` and
      // `served`, so both sides take `mu`.
      std::lock_guard lock(mu);
      // A manifest that no test has set is null, and the server then answers that there is no
      // update.
      if (manifest.is_null()) {
        res.status = 204;
        return;
      }
      res.set_content(manifest.dump(), "application/json");
    });
    r.Get("/updates/bundle", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu);
      res.set_content(served, "application/octet-stream");
    });
    // Sends half the bundle, then waits for the test's gate.
    r.Get("/updates/slow", [this](const httplib::Request&, httplib::Response& res) {
      // httplib calls this provider again and again with the offset reached so far. The first call
      // sends half, and the second starts at that offset and waits.
      res.set_content_provider(bundle.size(), "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 size_t half = bundle.size() / 2;
                                 if (offset == 0) {
                                   sink.write(bundle.data(), half);
                                   // A promise can be set only once, so a test may let
                                   // /updates/slow be fetched a single time. The same holds for
                                   // taking the future of `gate` below.
                                   halfSent.set_value();
                                   return true;
                                 }
                                 gate.get_future().wait();
                                 // Returning false makes httplib drop the connection before the
                                 // announced length has been sent.
                                 if (cutMidway) return false;
                                 sink.write(bundle.data() + half, bundle.size() - half);
                                 return true;
                               });
    });
    server.start();
    // 300009 bytes, large enough to arrive in several pieces. The tail differs from "old build",
    // so the two files cannot be confused.
    bundle = std::string(300000, 'n') + "new build";
    served = bundle;
  }

  Config config() const {
    Config c;
    c.origin = server.origin();
    c.endpoint = "/api/update/{{target}}/{{arch}}/{{current_version}}";
    c.version = "0.0.169";
    c.arch = "x86_64";
    // The signing tool test supplies its own public key. The other tests trust the fixture's key.
    c.key = toolKey.empty() ? key.setting() : toolKey;
    c.executable = exe;
    return c;
  }

  // A manifest for `bundle` at /updates/bundle, correctly signed.
  nlohmann::json goodManifest() const {
    // The signed target, architecture and version match those in `config` and in the "version"
    // field here. Changing one of them without signing again makes the updater refuse the offer.
    return {{"version", "0.0.170"},  {"pub_date", "2026-12-16T00:00:00Z"},
            {"notes", "fixes"},      {"url", server.url("/updates/bundle")},
            {"size", bundle.size()}, {"signature", key.sign("linux", "x86_64", "0.0.170", bundle)},
            {"key_id", key.id()}};
  }

  // Checks, then installs what was offered; the first failure's text.
  Result<std::vector<std::string>> update(const nlohmann::json& m) {
    {
      // The lock must be released before `check` runs, because the handler that answers it takes
      // the same mutex and the two would wait for each other.
      std::lock_guard lock(mu);
      manifest = m;
    }
    Updater updater([this] { return config(); });
    auto offer = updater.check();
    if (!offer.ok) return offer.failure();
    if (!offer.value["available"].get<bool>()) return fail("nothing offered");
    EXPECT_EQ(offer.value["version"], "0.0.170");
    EXPECT_EQ(offer.value["currentVersion"], "0.0.169");
    std::vector<std::string> events;
    uint64_t chunks = 0;
    // The offer's `rid` ties the install to the check made just before on the same updater. The
    // callback records the event names in order and adds up the chunk lengths.
    auto done = updater.install(offer.value["rid"], [&](const std::string& e, const nlohmann::json& data) {
      events.push_back(e);
      if (e == "Progress") chunks += data["chunkLength"].get<uint64_t>();
      if (e == "Started") {
        EXPECT_EQ(data["contentLength"], m["size"]);
      }
    });
    if (!done.ok) return done.failure();
    // Progress events carry the size of each step and not a running total, so together they must
    // equal the whole bundle.
    EXPECT_EQ(chunks, bundle.size());
    return events;
  }

  // Checks the content and the folder listing, since a refused update could leave the old file
  // whole and still leave a partial download beside it.
  void expectUntouched() {
    EXPECT_EQ(readAll(exe), "old build");
    EXPECT_EQ(entries(install), std::vector<std::string>{"orvane"});
  }

  test::TempDir tmp;
  fs::path install, exe;
  test::HttpServer server;
  KeyPair key;
  std::string toolKey;  // the build key when a test uses the signing tool's
  std::mutex mu;
  nlohmann::json manifest;
  std::string bundle, served;
  std::promise<void> halfSent, gate;
  bool cutMidway = false;
};

TEST_F(Updates, SignedBundleReplacesTheExecutable) {
  auto done = update(goodManifest());
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_EQ(done.value.front(), "Started");
  EXPECT_EQ(done.value.back(), "Finished");
  EXPECT_EQ(readAll(exe), bundle);
  // The downloaded file has taken the executable's place, so no second name may remain in the
  // folder.
  EXPECT_EQ(entries(install), std::vector<std::string>{"orvane"});
  EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all, fs::perms(0755));
}

// The signing tool and the updater agree: a key pair from `keygen` and a
// signature from `sign` let the bundle in.
TEST_F(Updates, SigningToolMakesKeysAndSignaturesTheUpdaterAccepts) {
  // Runs the tool, expects exit status 0 and strips the trailing newlines, since the output is
  // used directly as a key, a signature or an id.
  auto run = [](const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[256];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    int rc = p ? ::pclose(p) : -1;
    EXPECT_EQ(rc, 0) << cmd;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  fs::path secret = tmp.path() / "release.key";
  fs::path file = tmp.path() / "bundle";
  std::ofstream(file, std::ios::binary) << bundle;
  std::string pub = run(std::string(ORV_SIGN_UPDATE_BIN) + " keygen --secret " + secret.string());
  // The secret key file must be readable and writable by its owner and closed to everyone else.
  EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all, fs::perms(0600));
  std::string sig = run(std::string(ORV_SIGN_UPDATE_BIN) + " sign --secret " + secret.string() +
                        " --target linux --arch x86_64 --version 0.0.170 --file " + file.string());
  auto keyFromTool = parseUpdateKey(pub);
  ASSERT_TRUE(keyFromTool.ok) << pub;
  EXPECT_EQ(run(std::string(ORV_SIGN_UPDATE_BIN) + " keyid --public " + pub), keyFromTool.value.id);

  // Must be set before `update`, whose updater asks `config` for the key.
  toolKey = pub;
  auto m = goodManifest();
  // `goodManifest` signs with the fixture's key, so both the signature and the key id have to be
  // replaced by the tool's.
  m["signature"] = sig;
  m["key_id"] = keyFromTool.value.id;
  auto done = update(m);
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_EQ(readAll(exe), bundle);
}

// A bundle arriving in many small pieces over about half a second is
// reported in a few coalesced "Progress" events that still add up.
TEST_F(Updates, ProgressIsCoalescedToAboutTwentyEventsASecond) {
  server.routes().Get("/updates/trickle", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(bundle.size(), "application/octet-stream",
                             [this](size_t offset, size_t, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(std::chrono::milliseconds(4));
                               // 300009 bytes in steps of 3000 make 101 pieces, the last of 9
                               // bytes. With 4 ms before each, the download takes at least 404 ms.
                               size_t n = std::min<size_t>(3000, bundle.size() - offset);
                               return sink.write(bundle.data() + offset, n);
                             });
  });
  {
    std::lock_guard lock(mu);
    manifest = goodManifest();
    manifest["url"] = server.url("/updates/trickle");
  }
  Updater updater([this] { return config(); });
  auto offer = updater.check();
  ASSERT_TRUE(offer.ok) << offer.error;
  int events = 0;
  uint64_t total = 0;
  auto t0 = std::chrono::steady_clock::now();
  auto done = updater.install(offer.value["rid"], [&](const std::string& e, const nlohmann::json& data) {
    if (e == "Progress") {
      ++events;
      total += data["chunkLength"].get<uint64_t>();
    }
  });
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_EQ(total, bundle.size());
  EXPECT_GT(events, 1);
  // The limit follows the measured time, so a slow machine does not fail the test. The 2 leaves
  // room for events at the two ends: a run of 0.5 s may report 12 times, far fewer than the 101
  // pieces sent.
  EXPECT_LE(events, static_cast<int>(seconds * 20) + 2) << "over " << seconds << " s";
}

// Leaves `manifest` null, so the server answers 204. That is a successful check with nothing to
// offer, not an error.
TEST_F(Updates, NoContentMeansNothingIsAvailable) {
  Updater updater([this] { return config(); });
  auto offer = updater.check();
  ASSERT_TRUE(offer.ok) << offer.error;
  EXPECT_EQ(offer.value, nlohmann::json({{"available", false}}));
}

TEST_F(Updates, EveryFlawInTheOfferOrBundleIsRefusedAndNothingIsWritten) {
  KeyPair other;
  std::string flipped = bundle;
  // Changes one bit and keeps the length, so the size check passes and the signature has to catch
  // it.
  flipped[1000] ^= 1;
  const std::string sig = goodManifest()["signature"];
  // Each case starts from a manifest that would be accepted and spoils one thing, so the expected
  // text names the check that stopped it. The sizes miss by a single byte in either direction, and
  // "0.0.99" would count as newer than "0.0.169" if versions were compared as text.
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    std::string servedBody;  // "" serves the real bundle
    const char* expected;
  } cases[] = {
      {"one flipped byte in the bundle", [](auto&) {}, flipped, "signature does not match"},
      {"signed for another version", [&](auto& m) { m["signature"] = key.sign("linux", "x86_64", "0.0.171", bundle); },
       "", "signature does not match"},
      {"signed for another target", [&](auto& m) { m["signature"] = key.sign("mac", "x86_64", "0.0.170", bundle); }, "",
       "signature does not match"},
      {"signed for another architecture",
       [&](auto& m) { m["signature"] = key.sign("linux", "aarch64", "0.0.170", bundle); }, "",
       "signature does not match"},
      {"signed with another key", [&](auto& m) { m["signature"] = other.sign("linux", "x86_64", "0.0.170", bundle); },
       "", "signature does not match"},
      {"another key's id", [&](auto& m) { m["key_id"] = other.id(); }, "", "signed with another key"},
      {"no key id", [](auto& m) { m.erase("key_id"); }, "", "signed with another key"},
      {"truncated base64", [&](auto& m) { m["signature"] = sig.substr(0, 60); }, "", "signature is malformed"},
      {"no signature", [](auto& m) { m.erase("signature"); }, "", "has no signature"},
      {"size smaller than the bundle", [&](auto& m) { m["size"] = bundle.size() - 1; }, "", "larger than announced"},
      {"size larger than the bundle", [&](auto& m) { m["size"] = bundle.size() + 1; }, "", "smaller than announced"},
      {"no size", [](auto& m) { m.erase("size"); }, "", "does not give the bundle's size"},
      {"over 200 MB", [](auto& m) { m["size"] = (200ull << 20) + 1; }, "", "larger than 200 MB"},
      {"a foreign http URL", [](auto& m) { m["url"] = "http://example.invalid/updates/bundle"; }, "",
       "not offered over https"},
      {"not newer", [](auto& m) { m["version"] = "0.0.169"; }, "", "is not newer than 0.0.169"},
      {"older under part-by-part comparison", [](auto& m) { m["version"] = "0.0.99"; }, "", "is not newer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = goodManifest();
    c.change(m);
    {
      std::lock_guard lock(mu);
      // Set again for each case, so the flipped bundle of the first does not carry over to the
      // next.
      served = c.servedBody.empty() ? bundle : c.servedBody;
    }
    auto done = update(m);
    ASSERT_FALSE(done.ok);
    EXPECT_NE(done.error.find(c.expected), std::string::npos) << done.error;
    // Runs after each case, so a file left behind is blamed on the case that left it.
    expectUntouched();
  }
}

TEST_F(Updates, OldExecutableStaysIntactUntilTheRename) {
  auto m = goodManifest();
  m["url"] = server.url("/updates/slow");
  // The update runs on its own thread because it blocks in the download until this test opens the
  // gate.
  auto running = std::async(std::launch::async, [&] { return update(m); });
  halfSent.get_future().wait();
  // Mid-download: the new build grows beside the old one, which is whole.
  for (int i = 0; i < 500 && entries(install).size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The second name is the partial download, which shows that the new build is written to a
  // separate file in the same folder.
  EXPECT_EQ(entries(install).size(), 2u);
  EXPECT_EQ(readAll(exe), "old build");
  gate.set_value();
  auto done = running.get();
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_EQ(readAll(exe), bundle);
}

TEST_F(Updates, DownloadCutMidwayLeavesTheOldBuildAndNoDownloadedFile) {
  auto m = goodManifest();
  m["url"] = server.url("/updates/slow");
  // Set before the update starts, so the server thread sees it when it reaches the second half.
  cutMidway = true;
  auto running = std::async(std::launch::async, [&] { return update(m); });
  halfSent.get_future().wait();
  gate.set_value();
  auto done = running.get();
  ASSERT_FALSE(done.ok);
  expectUntouched();
}

TEST_F(Updates, UnwritableAppFolderIsReportedByTheCheck) {
  // Permissions do not stop the superuser; a folder of /proc does.
  fs::path locked = tmp.path() / "locked";
  fs::create_directories(locked);
  std::ofstream(locked / "orvane") << "old build";
  // Takes away write permission on the folder and not on the file, as replacing a file by rename
  // needs a writable folder.
  fs::permissions(locked, fs::perms(0555));
  exe = geteuid() == 0 ? fs::path("/proc/self/orvane") : locked / "orvane";
  auto done = update(goodManifest());
  // Restored before the assertions, because a failed ASSERT leaves the test at once and the folder
  // could then not be cleaned up.
  fs::permissions(locked, fs::perms(0755));
  ASSERT_FALSE(done.ok);
  EXPECT_EQ(done.error, kNotWritable);
}

// No check was made on this updater, so no offer id is valid. The refusal must come before the
// event callback is needed, which is null here.
TEST_F(Updates, InstallNeedsTheOfferTheCheckMade) {
  Updater updater([this] { return config(); });
  EXPECT_FALSE(updater.install("made-up", nullptr).ok);
  expectUntouched();
}

}  // namespace
