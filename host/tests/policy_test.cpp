// The server origin override and the content policy built from it.
#include <gtest/gtest.h>

#include "app/identity.h"
#include "app/policy.h"
#include "app/server_origin.h"

using orv::checkServerOverride;

// Follows a server override from the raw value to the content policy. checkServerOverride accepts
// or refuses one value, serverOrigin turns a refusal into the default origin, and policyInputs and
// contentPolicy build a semicolon-separated policy from the same raw value and an optional
// local-file origin. A value refused at the first step must therefore leave no mark on the policy.
// The last test stands apart and covers which URIs count as the app's own documents.
TEST(ServerOverride, AcceptsHttpsAndLoopbackHttpOnly) {
  struct Case {
    const char* value;
    bool accepted;
  } cases[] = {
      {"https://api.example.org", true},
      {"https://api.example.org:8443", true},
      {"http://127.0.0.1:8787", true},
      {"http://127.9.0.1:9000", true},
      {"http://localhost:3000", true},
      {"http://[::1]:8787", true},
      {"http://api.example.org", false},  // plain http off loopback
      {"http://10.0.0.5:8787", false},
      {"http://127.0.0.1.evil.com", false},
      {"https://api.example.org/", false},  // trailing slash
      {"https://api.example.org/path", false},
      {"https://user@api.example.org", false},
      {"https://api.example.org?x=1", false},
      {"https://", false},
      {"ftp://api.example.org", false},
      {"", false},
      {"https://api.example.org:0", false},
      {"https://api.example.org:99999", false},
      {"https://bad host", false},
      {"https://a.org'; script-src *", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checkServerOverride(c.value).has_value(), c.accepted) << c.value;
  }
}

TEST(ServerOverride, RefusedOrMissingFallsBackToTheDefault) {
  EXPECT_EQ(orv::serverOrigin(nullptr), orv::identity::kDefaultApiOrigin);
  EXPECT_EQ(orv::serverOrigin(""), orv::identity::kDefaultApiOrigin);
  // Well formed, but plain http off loopback; the caller gets the default origin and no error.
  EXPECT_EQ(orv::serverOrigin("http://evil.example"), orv::identity::kDefaultApiOrigin);
  EXPECT_EQ(orv::serverOrigin("http://127.0.0.1:9999"), "http://127.0.0.1:9999");
}

namespace {
// Cuts one directive out of the policy, name included and semicolon excluded: from "default-src
// 'self'; img-src data:", the name "img-src" gives "img-src data:". A missing directive gives an
// empty string, and the last one runs to the end of the text. The space added to the name keeps a
// longer name that starts the same way from matching.
std::string directive(const std::string& policy, const std::string& name) {
  size_t at = policy.find(name + " ");
  if (at == std::string::npos) return "";
  size_t end = policy.find(';', at);
  return policy.substr(at, end == std::string::npos ? std::string::npos : end - at);
}
}  // namespace

TEST(ContentPolicy, DefaultOrigin) {
  std::string p = orv::contentPolicy(orv::policyInputs(nullptr, std::nullopt));
  std::string api = orv::identity::kDefaultApiOrigin;
  std::string dev = orv::identity::kDevApiOrigin;
  EXPECT_EQ(directive(p, "default-src"), "default-src 'self'");
  // Compared as whole text, so an added, dropped or reordered source fails here.
  EXPECT_EQ(directive(p, "img-src"), "img-src 'self' data: blob: " + api + " " + dev);
  EXPECT_EQ(directive(p, "media-src"), "media-src 'self' data: blob: " + api + " " + dev);
  EXPECT_EQ(directive(p, "style-src"), "style-src 'self' 'unsafe-inline'");
  EXPECT_EQ(directive(p, "script-src"), "script-src 'self' 'unsafe-inline'");
  // Differs from the image and media lists: no data: or blob:, but the kFxOrigin address is added.
  EXPECT_EQ(directive(p, "connect-src"),
            "connect-src 'self' " + api + " " + dev + " " + std::string(orv::identity::kFxOrigin));
  for (const char* d : {"object-src 'none'", "base-uri 'none'", "form-action 'none'", "frame-ancestors 'none'"}) {
    EXPECT_NE(p.find(d), std::string::npos) << d;
  }
  // Searched in the whole policy, so it may not appear under any directive, although inline
  // scripts are allowed.
  EXPECT_EQ(p.find("unsafe-eval"), std::string::npos);
}

TEST(ContentPolicy, AdmitsAnAcceptedOverrideAndTheLocalFiles) {
  std::string https = orv::contentPolicy(orv::policyInputs("https://staging.example.org", "http://127.0.0.1:4100"));
  // The leading space makes sure the origin starts a source of its own and is not the tail of a
  // longer one.
  EXPECT_NE(directive(https, "connect-src").find(" https://staging.example.org"), std::string::npos);
  EXPECT_NE(directive(https, "img-src").find(" https://staging.example.org"), std::string::npos);
  // The local-file origin has a fixed place, directly after 'self', and is admitted for
  // connections as well as media.
  EXPECT_NE(directive(https, "media-src").find("'self' http://127.0.0.1:4100 data:"), std::string::npos);
  EXPECT_NE(directive(https, "connect-src").find("'self' http://127.0.0.1:4100 "), std::string::npos);

  std::string loop = orv::contentPolicy(orv::policyInputs("http://127.0.0.1:5555", std::nullopt));
  EXPECT_NE(directive(loop, "connect-src").find(" http://127.0.0.1:5555"), std::string::npos);

  // The development server is not listed twice.
  std::string dev = orv::contentPolicy(orv::policyInputs(orv::identity::kDevApiOrigin, std::nullopt));
  std::string c = directive(dev, "connect-src");
  // The first and the last match are at the same position only if the origin is not repeated.
  EXPECT_EQ(c.find(orv::identity::kDevApiOrigin), c.rfind(orv::identity::kDevApiOrigin));
}

TEST(ContentPolicy, RefusedOverridesAreNotAdmitted) {
  std::string base = orv::contentPolicy(orv::policyInputs(nullptr, std::nullopt));
  for (const char* bad : {"http://evil.example", "https://a.org; script-src *", "", "javascript:alert(1)"}) {
    // Equality with the policy built without an override shows that no part of the refused value
    // got in, not even before its semicolon.
    EXPECT_EQ(orv::contentPolicy(orv::policyInputs(bad, std::nullopt)), base) << bad;
  }
}

TEST(AppUri, OnlyTheAppsOwnDocuments) {
  EXPECT_TRUE(orv::identity::isAppUri("orvane://app/index.html"));
  EXPECT_TRUE(orv::identity::isAppUri("orvane://app/"));
  for (const char* u :
       {"orvane://app", "orvane://apple/x", "orvane://app.evil/x", "https://app/x", "", "about:blank"}) {
    EXPECT_FALSE(orv::identity::isAppUri(u)) << u;
  }
  // A null pointer is a permitted argument and counts as a foreign URI.
  EXPECT_FALSE(orv::identity::isAppUri(nullptr));
}
