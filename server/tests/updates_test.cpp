// Published app builds: publishing checks the bundle and its signature, the
// update endpoint offers the newest newer build for the caller's platform,
// and the bundle streams from /updates/ byte for byte.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "harness.hpp"
#include "release/release.h"
#include "updates/builds.hpp"
#include "util/clock.hpp"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// The length from sodium counts the closing zero byte, which pop_back drops. A 32-byte key needs a
// buffer of 45 and gives 44 characters.
std::string b64(const unsigned char* d, size_t n) {
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), d, n, sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

// Plays the part of the publisher: each instance makes its own key pair, so a second Signer yields
// well-formed signatures that the first one's key does not verify.
struct Signer {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  Signer() {
    // sodium_init gives 0 on first use, 1 when it was already done and -1 on failure, so a repeat
    // in the same process passes. It has to run before the key pair is made.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
  }
  std::string key() const { return b64(pk, sizeof pk); }
  // Hashes the bundle, puts the digest in a text with target, arch and version, and signs that
  // text. A signature made for 0.0.171 therefore fails for 0.0.170 even with the same bundle.
  std::string sign(const std::string& target, const std::string& arch, const std::string& version,
                   const std::string& bundle) const {
    unsigned char d[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(d, reinterpret_cast<const unsigned char*>(bundle.data()), bundle.size());
    // Two digits for each of the 64 digest bytes and one closing zero byte: 129.
    char hex[sizeof d * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, d, sizeof d);
    // The publishing code has to arrive at the same text byte for byte, so the order of the fields
    // and the last line break matter.
    std::string text = "orvane-update-v1\n" + target + "\n" + arch + "\n" + version + "\n" + hex + "\n";
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(), sk);
    return b64(sig, sizeof sig);
  }
};

// Each test gets its own server, key pair and folder for source bundles. Builds are published by
// direct call on the server's database, then looked at over HTTP.
class Updates : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orv-bundles-XXXXXX";
    // mkdtemp writes the chosen name over the X letters, so the template must be a writable array
    // and not a string literal.
    files = mkdtemp(tmpl);
  }
  void TearDown() override {
    std::error_code ec;
    // With an error code the removal does not throw, so a leftover folder cannot fail the test.
    fs::remove_all(files, ec);
  }

  std::string write(const std::string& name, const std::string& body) {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is handed on. Writing a name again replaces the content.
    std::ofstream(files / name, std::ios::binary) << body;
    return (files / name).string();
  }

  // Signs exactly what it publishes, so the request is valid unless the caller passes bad values.
  // The source file is named after the version alone, and the last field, the key id, is left
  // empty.
  updates::Build publish(const std::string& version, const std::string& body, const std::string& arch = "x86_64") {
    updates::PublishRequest r{"linux",
                              arch,
                              version,
                              write("bundle-" + version, body),
                              signer.sign("linux", arch, version, body),
                              "notes " + version,
                              signer.key(),
                              ""};
    auto conn = s.service().context().db.acquire();
    return updates::publish(*conn, s.service().config().data_dir, r, iso_utc(0));
  }

  int count() {
    auto conn = s.service().context().db.acquire();
    auto q = conn->query("SELECT COUNT(*) FROM published_builds");
    // -1 stands for a query without a row and cannot be taken for a real count.
    return q.step() ? static_cast<int>(q.i64(0)) : -1;
  }

  TestServer s;
  Signer signer;
  fs::path files;
};

TEST_F(Updates, OffersTheNewestNewerBuildAndStreamsIt) {
  // The body is 3145731 bytes with an ending unlike the rest, so a lost tail shows in the
  // comparison.
  std::string body(3u << 20, 'b');
  body += "end";
  publish("0.0.170", "older");
  publish("0.0.171", body);
  // Published last, and as text "0.0.99" sorts after "0.0.171"; by number 99 is below 171.
  // Offering 0.0.171 thus rules out both text order and latest published.
  publish("0.0.99", "older under part-by-part order");

  Reply m = s.get("/api/update/linux/x86_64/0.0.169");
  ASSERT_EQ(m.status, 200) << m.text;
  EXPECT_EQ(m.body["version"], "0.0.171");
  EXPECT_EQ(m.body["size"], body.size());
  // Signing here is deterministic: the same key and text give the same signature, so making it
  // again is a fair comparison.
  EXPECT_EQ(m.body["signature"], signer.sign("linux", "x86_64", "0.0.171", body));
  EXPECT_EQ(m.body["key_id"], release::keyIdOf(signer.pk, sizeof signer.pk));
  EXPECT_EQ(m.body["notes"], "notes 0.0.171");
  EXPECT_TRUE(m.body["pub_date"].is_string());
  std::string url = m.body["url"];
  // rfind with position 0 matches at the start alone, which makes it a prefix test. It must hold
  // before the origin is cut off by length below.
  ASSERT_EQ(url.rfind(s.origin() + "/updates/", 0), 0u) << url;

  Reply bundle = s.get(url.substr(s.origin().size()));
  ASSERT_EQ(bundle.status, 200);
  EXPECT_EQ(bundle.text, body);
  EXPECT_EQ(bundle.headers.find("Content-Length")->second, std::to_string(body.size()));

  // Paths with their expected status. A caller at 1.0 is ahead of 0.0.171 and gets 204; the
  // two-part 0.0 is a valid version and gets the build, while four parts or an empty part give
  // 400.
  struct Case {
    const char* path;
    int status;
  } cases[] = {
      {"/api/update/linux/x86_64/0.0.171", 204},  // already newest
      {"/api/update/linux/x86_64/1.0", 204},
      {"/api/update/linux/aarch64/0.0.169", 204},  // nothing for that architecture
      {"/api/update/windows/x86_64/0.0.169", 204},
      {"/api/update/linux/x86_64/0.0", 200},
      {"/api/update/linux/x86_64/abc", 400},
      {"/api/update/linux/x86_64/1..2", 400},
      {"/api/update/linux/x86_64/1.2.3.4", 400},
      {"/updates/orvane-linux-x86_64-9.9.9", 404},
      {"/updates/..", 404},
  };
  for (const auto& c : cases) {
    Reply r = s.get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path << " " << r.text;
    if (c.status >= 400) {
      EXPECT_TRUE(r.body.is_object() && r.body["error"].is_string()) << c.path;
    }
  }

  Reply d = s.get("/download");
  ASSERT_EQ(d.status, 200);
  EXPECT_NE(d.text.find("href=\"/updates/orvane-linux-x86_64-0.0.171\""), std::string::npos) << d.text;
}

TEST_F(Updates, ManifestNamesTheConfiguredPublicOrigin) {
  Config cfg;
  cfg.public_origin = "https://updates.example.test";
  // The fixture's publish writes to its own server, so this one gets its build by a direct call.
  // The file holds "x", the same bytes that were signed.
  TestServer other(cfg);
  updates::PublishRequest r{
      "linux", "x86_64",     "0.0.170", write("b", "x"), signer.sign("linux", "x86_64", "0.0.170", "x"),
      "",      signer.key(), ""};
  {
    // The inner block ends the use of this connection before the request is sent.
    auto conn = other.service().context().db.acquire();
    updates::publish(*conn, other.service().config().data_dir, r, iso_utc(0));
  }
  Reply m = other.get("/api/update/linux/x86_64/0.0.169");
  EXPECT_EQ(m.body["url"], "https://updates.example.test/updates/orvane-linux-x86_64-0.0.170");
}

// The second publish must win in both places: one row in the table, and the new bytes behind the
// URL.
TEST_F(Updates, RepublishingAVersionReplacesItsBundle) {
  publish("0.0.170", "first");
  publish("0.0.170", "second");
  EXPECT_EQ(count(), 1);
  Reply m = s.get("/api/update/linux/x86_64/0.0.169");
  EXPECT_EQ(s.get(m.body["url"].get<std::string>().substr(s.origin().size())).text, "second");
}

TEST_F(Updates, DownloadPageSaysWhenNothingIsPublished) {
  Reply d = s.get("/download");
  // An empty list is a normal page with status 200, not an error.
  ASSERT_EQ(d.status, 200);
  EXPECT_NE(d.text.find("No build has been published yet"), std::string::npos);
}

TEST_F(Updates, PublishingRefusesBadRequestsAndRecordsNothing) {
  Signer other;
  std::string body = "bundle bytes";
  std::string file = write("bundle", body);
  // A valid signature for the base request. A case that expects a complaint about --version or
  // --target also has a signature that no longer fits, so those fields must be checked before the
  // signature.
  std::string good = signer.sign("linux", "x86_64", "0.0.170", body);
  // expected is a piece of the error message, which tells apart refusals that share one exception
  // type.
  struct Case {
    const char* name;
    updates::PublishRequest r;
    const char* expected;
  } cases[] = {
      {"unreadable file",
       {"linux", "x86_64", "0.0.170", (files / "missing").string(), good, "", signer.key(), ""},
       "cannot read"},
      {"a folder", {"linux", "x86_64", "0.0.170", files.string(), good, "", signer.key(), ""}, "cannot read"},
      {"signed for another version",
       {"linux", "x86_64", "0.0.170", file, signer.sign("linux", "x86_64", "0.0.171", body), "", signer.key(), ""},
       "does not verify"},
      {"signed with another key",
       {"linux", "x86_64", "0.0.170", file, other.sign("linux", "x86_64", "0.0.170", body), "", signer.key(), ""},
       "does not verify"},
      {"malformed signature",
       {"linux", "x86_64", "0.0.170", file, good.substr(0, 40), "", signer.key(), ""},
       "--signature"},
      {"malformed key", {"linux", "x86_64", "0.0.170", file, good, "", "abcd", ""}, "--public-key"},
      {"no key", {"linux", "x86_64", "0.0.170", file, good, "", "", ""}, "--public-key"},
      {"key id not the key's",
       {"linux", "x86_64", "0.0.170", file, good, "", signer.key(), "0011223344556677"},
       "--key-id"},
      {"bad version", {"linux", "x86_64", "0.0.x", file, good, "", signer.key(), ""}, "--version"},
      {"bad target", {"../x", "x86_64", "0.0.170", file, good, "", signer.key(), ""}, "--target"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = s.service().context().db.acquire();
    try {
      updates::publish(*conn, s.service().config().data_dir, c.r, iso_utc(0));
      // Reached when publish returned. The failure is recorded and the loop goes on to the next
      // case; an exception of another type would leave the test.
      ADD_FAILURE() << "published";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(count(), 0);
  // No bundle or partial copy was left in the service's folder.
  fs::path dir = updates::bundle_dir(s.service().config().data_dir);
  EXPECT_TRUE(!fs::exists(dir) || fs::is_empty(dir));
}

TEST_F(Updates, ProgramSubcommandPublishesOrExplainsTheRefusal) {
  char tmpl[] = "/tmp/orv-publish-XXXXXX";
  fs::path data = mkdtemp(tmpl);
  std::string body = "bundle bytes";
  std::string file = write("bundle", body);
  // Runs the real server program through the shell and collects its output. 2>&1 is needed because
  // popen reads standard output alone, and the refusal may be on the error stream.
  auto run = [&](const std::string& sig, std::string& out) {
    std::string cmd = std::string(ORV_SERVER_BIN) + " publish-update --data " + data.string() +
                      " --target linux --arch x86_64 --version 0.0.170 --file " + file + " --signature " + sig +
                      " --public-key " + signer.key() + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    out.clear();
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    // pclose waits for the program and gives a wait status, from which the exit code is taken. -1
    // means it could not be started.
    return p ? WEXITSTATUS(pclose(p)) : -1;
  };
  std::string out;
  // The signature is for 0.0.171 but the command says 0.0.170. The refused run comes first, so the
  // next one also shows that it left nothing in the way.
  EXPECT_EQ(run(signer.sign("linux", "x86_64", "0.0.171", body), out), 1);
  EXPECT_NE(out.find("does not verify"), std::string::npos) << out;
  EXPECT_EQ(run(signer.sign("linux", "x86_64", "0.0.170", body), out), 0) << out;
  EXPECT_NE(out.find("/updates/orvane-linux-x86_64-0.0.170"), std::string::npos) << out;

  Config cfg;
  cfg.data_dir = data.string();
  // Opens the folder the program wrote to, after it has exited, to show that a service started
  // later finds the build.
  Service svc(cfg);
  auto conn = svc.context().db.acquire();
  auto b = updates::newest_after(*conn, "linux", "x86_64", "0.0.169");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->size, static_cast<int64_t>(body.size()));
  std::error_code ec;
  fs::remove_all(data, ec);
}

}  // namespace
}  // namespace orv::test
