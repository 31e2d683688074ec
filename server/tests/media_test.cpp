// Media serving: /media/{name} with the `t` token, byte ranges, validators,
// caching and CORS, against the service started in this process.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "media/store.hpp"
#include "util/clock.hpp"

namespace orv::test {
namespace {

// Runs the media route over HTTP and checks the status, headers and bytes of its replies. Each
// test builds its own world: Lumen with a manager, a member and a project, and Northwind with a
// manager who serves as the outsider. Members are initialised in declaration order, so the server
// has to come first, each organisation before its accounts, and mali before the project created
// with her token. A test puts bytes straight into the service's media directory and database, then
// requests them by name with a user's token in the query.
struct MediaWorld {
  TestServer s;
  Account owner = s.register_owner();
  std::string lumen = s.add_org("Lumen");
  Account mali = s.add_user(lumen, "mali", "manager");
  Account niran = s.add_user(lumen, "niran", "member");
  std::string north = s.add_org("Northwind");
  Account anan = s.add_user(north, "anan", "manager");
  std::string project = s.post("/api/projects", {{"name", "P"}}, mali.token).body["id"];

  // Stores `bytes` as a file of `ext` for Lumen's project; answers the name.
  std::string store(const std::string& bytes, const std::string& ext) {
    // Opens the data directory of the running service, so the route under test looks in the same
    // place this helper writes to.
    media::Store st(media::media_dir(s.service().config().data_dir));
    std::string file = st.put(bytes, ext);
    auto conn = s.service().context().db.acquire();
    // The file alone has no owner. This row ties it to Lumen and the project, which is what the
    // checks on other organisations' users depend on.
    std::string path = media::add_media(*conn, st, file, lumen, project, iso_utc(0));
    // Drops the seven characters of "/media/", because the tests build the path themselves and
    // some of them alter it.
    return path.substr(std::string("/media/").size());
  }

  // GET without the harness's bearer header: the token travels as ?t=.
  httplib::Result fetch(const std::string& path, const httplib::Headers& headers = {}) {
    auto c = s.client();
    // Paths go out as written. Some tests send escapes such as %2e%2e%2f, and the client must not
    // encode them a second time before the server sees them.
    c.set_url_encode(false);
    return c.Get(path, headers);
  }
};

std::string pattern(size_t n) {
  std::string out(n, '\0');
  // The i * 7 part alone repeats every 256 bytes; i / 251 breaks that up, so slices from different
  // offsets differ. Byte 0 is 0, while byte 256 is (1792 + 1) & 0xff = 1. A range served from the
  // wrong offset therefore fails the comparison.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return out;
}

TEST(Media, ContentTypesByExtension) {
  MediaWorld w;
  const std::pair<const char*, const char*> cases[] = {{"jpg", "image/jpeg"},      {"png", "image/png"},
                                                       {"webp", "image/webp"},     {"mp4", "video/mp4"},
                                                       {"mov", "video/quicktime"}, {"webm", "video/webm"}};
  for (auto [ext, type] : cases) {
    // The content is plain text whatever the extension, so the expected type has to come from the
    // name.
    std::string name = w.store("bytes of a " + std::string(ext), ext);
    EXPECT_TRUE(name.ends_with(std::string(".") + ext)) << name;
    // niran is an ordinary member and did not create the project; belonging to the organisation is
    // enough to read its files.
    auto r = w.fetch("/media/" + name + "?t=" + w.niran.token);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << ext;
    EXPECT_EQ(r->get_header_value("Content-Type"), type);
    EXPECT_EQ(r->body, "bytes of a " + std::string(ext));
  }
}

TEST(Media, ByteRanges) {
  MediaWorld w;
  const std::string data = pattern(5000);
  const std::string path = "/media/" + w.store(data, "mp4") + "?t=" + w.mali.token;

  struct Case {
    const char* range;
    int status;
    std::string body;
    const char* content_range;
  };
  // Both ends of a range are inclusive, so 0-99 is 100 bytes. A suffix range counts from the end:
  // -100 starts at 5000 - 100 = 4900. An end past the file is cut to the last byte, so 4990-9999
  // gives the ten bytes 4990 to 4999.
  const Case cases[] = {
      {"bytes=0-99", 206, data.substr(0, 100), "bytes 0-99/5000"},
      {"bytes=500-", 206, data.substr(500), "bytes 500-4999/5000"},
      {"bytes=-100", 206, data.substr(4900), "bytes 4900-4999/5000"},
      {"bytes=4990-9999", 206, data.substr(4990), "bytes 4990-4999/5000"},
  };
  for (const Case& c : cases) {
    auto r = w.fetch(path, {{"Range", c.range}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.range;
    EXPECT_EQ(r->get_header_value("Content-Range"), c.content_range) << c.range;
    // Compared inside EXPECT_TRUE so that a failure prints the size and not thousands of binary
    // bytes.
    EXPECT_TRUE(r->body == c.body) << c.range << " gave " << r->body.size() << " bytes";
  }
  // The last byte is 4999, so a range starting at 5000 has nothing to serve. A reversed range gets
  // the same 416.
  for (const char* bad : {"bytes=5000-", "bytes=6000-7000", "bytes=9-3"}) {
    auto r = w.fetch(path, {{"Range", bad}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 416) << bad;
  }
  // Several ranges: the whole file, or each part as the library frames them.
  auto multi = w.fetch(path, {{"Range", "bytes=0-9,100-109"}});
  ASSERT_TRUE(multi);
  if (multi->status == 200) {
    EXPECT_TRUE(multi->body == data);
  } else {
    EXPECT_EQ(multi->status, 206);
    EXPECT_NE(multi->get_header_value("Content-Type").find("multipart/byteranges"), std::string::npos);
    EXPECT_NE(multi->body.find(data.substr(100, 10)), std::string::npos);
  }
}

TEST(Media, ValidatorsCachingAndCors) {
  MediaWorld w;
  const std::string data = pattern(3000);
  const std::string path = "/media/" + w.store(data, "jpg") + "?t=" + w.mali.token;
  const httplib::Headers origin = {{"Origin", "http://127.0.0.1:5173"}};

  auto full = w.fetch(path, origin);
  ASSERT_TRUE(full);
  // Stops the test here if the plain request fails, since the conditional requests below send back
  // the validators taken from this reply.
  ASSERT_EQ(full->status, 200);
  std::string etag = full->get_header_value("ETag");
  std::string modified = full->get_header_value("Last-Modified");
  EXPECT_FALSE(etag.empty());
  EXPECT_FALSE(modified.empty());
  EXPECT_EQ(full->get_header_value("Accept-Ranges"), "bytes");
  EXPECT_NE(full->get_header_value("Cache-Control").find("private"), std::string::npos);
  EXPECT_NE(full->get_header_value("Cache-Control").find("max-age="), std::string::npos);
  EXPECT_EQ(full->get_header_value("Referrer-Policy"), "no-referrer");

  auto partial = w.fetch(path, {{"Origin", "http://127.0.0.1:5173"}, {"Range", "bytes=0-9"}});
  auto by_etag = w.fetch(path, {{"Origin", "http://127.0.0.1:5173"}, {"If-None-Match", etag}});
  auto by_date = w.fetch(path, {{"Origin", "http://127.0.0.1:5173"}, {"If-Modified-Since", modified}});
  // Sent without an Origin, so this reply is left out of the CORS loop below.
  auto other_etag = w.fetch(path, {{"If-None-Match", "\"something-else\""}});
  ASSERT_TRUE(partial && by_etag && by_date && other_etag);
  EXPECT_EQ(partial->status, 206);
  EXPECT_EQ(by_etag->status, 304);
  EXPECT_TRUE(by_etag->body.empty());
  EXPECT_EQ(by_date->status, 304);
  EXPECT_EQ(other_etag->status, 200);
  // The 206 and both 304 replies need these headers as much as the 200: a browser hides a
  // cross-origin reply from the page without the allow header, and hides Content-Range unless it
  // is exposed. Vary keeps a cache from giving one origin's reply to another.
  for (const auto* r : {&*full, &*partial, &*by_etag, &*by_date}) {
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), "http://127.0.0.1:5173") << r->status;
    EXPECT_EQ(r->get_header_value("Vary"), "Origin");
    std::string exposed = r->get_header_value("Access-Control-Expose-Headers");
    for (const char* h : {"Content-Length", "Content-Range", "Content-Type"})
      EXPECT_NE(exposed.find(h), std::string::npos) << h << " on " << r->status;
  }

  // HEAD: the same headers, no body.
  auto c = w.s.client();
  auto head = c.Head(path);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Type"), "image/jpeg");
  // The length is that of the stored file, although no body follows.
  EXPECT_EQ(head->get_header_value("Content-Length"), "3000");
  EXPECT_TRUE(head->body.empty());
}

TEST(Media, RefusalsAndNoTokenInOutput) {
  MediaWorld w;
  const std::string name = w.store(pattern(100), "png");
  // Capture starts before the first request, so whatever the service writes to stderr while
  // handling these requests is searched for tokens at the end.
  testing::internal::CaptureStderr();
  struct Case {
    std::string path;
    int status;
  };
  // A missing, empty or unknown token gives 401. With a valid token the answer is 404 whether the
  // name is unknown, malformed or owned by another organisation, so the status does not tell anan
  // that the file exists.
  const Case cases[] = {
      {"/media/" + name, 401},
      {"/media/" + name + "?t=", 401},
      {"/media/" + name + "?t=not-a-token", 401},
      {"/media/" + name + "?t=" + w.anan.token, 404},  // another organisation
      {"/media/unknown0123.png?t=" + w.mali.token, 404},
      {"/media/..?t=" + w.mali.token, 404},
      {"/media/../orvane.db?t=" + w.mali.token, 404},
      {"/media/%2e%2e%2forvane.db?t=" + w.mali.token, 404},
      {"/media/x%2F..%2F..%2Forvane.db?t=" + w.mali.token, 404},
      {"/media/.hidden.png?t=" + w.mali.token, 404},
      {"/media/" + name + "/x?t=" + w.mali.token, 404},
      {"/media/orvane.db?t=" + w.mali.token, 404},
  };
  for (const Case& c : cases) {
    auto r = w.fetch(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path;
    EXPECT_EQ(r->body.find("\x89PNG"), std::string::npos) << c.path;
    // Parsing without exceptions turns a non-JSON body into a discarded value, which fails the
    // next check with the path and text instead of throwing.
    Json body = Json::parse(r->body, nullptr, false);
    EXPECT_TRUE(body.is_object() && body.contains("error")) << c.path << ": " << r->body;
  }
  // The bearer header works as well as the query token.
  EXPECT_EQ(w.s.get("/media/" + name, w.niran.token).status, 200);
  std::string output = testing::internal::GetCapturedStderr();
  for (const Account* a : {&w.mali, &w.niran, &w.anan}) EXPECT_EQ(output.find(a->token), std::string::npos);
}

}  // namespace
}  // namespace orv::test
