// The asset table's lookup order and decompression.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/asset_table.h"

using orv::assets::Entry;

namespace {

// Compresses a test body with Brotli. n goes in as the buffer's capacity and comes back as the
// compressed length, which the resize then applies.
std::string pack(const std::string& s) {
  size_t n = BrotliEncoderMaxCompressedSize(s.size()) + 16;
  std::string out(n, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, s.size(),
                        reinterpret_cast<const uint8_t*>(s.data()), &n, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

// Owns the compressed bodies that the entries point into. All bodies are packed before the first
// pointer is taken, because growing the vector can move the strings and leave earlier pointers
// dangling.
struct Table {
  std::vector<std::string> bodies;
  std::vector<Entry> entries;
  Table(std::initializer_list<std::pair<const char*, std::string>> docs) {
    for (const auto& d : docs) bodies.push_back(pack(d.second));
    size_t i = 0;
    for (const auto& d : docs) {
      entries.push_back({d.first, reinterpret_cast<const unsigned char*>(bodies[i].data()), bodies[i].size()});
      ++i;
    }
  }
};

}  // namespace

// The cases pin the lookup rules: / and the empty path give the index, /about gains .html, /docs
// gains /index.html, ui.js gains a leading slash, and an unknown path falls back to the index.
TEST(AssetLookup, ResolvesPathsInOrder) {
  Table t{{"/index.html", "INDEX"},
          {"/assets/index-BLkZIzTK.js", "BRIDGE"},
          {"/about.html", "ABOUT"},
          {"/docs/index.html", "DOCS"},
          {"/ui.js", "UI"}};
  struct Case {
    const char* path;
    const char* key;
    const char* body;
  } cases[] = {
      {"/", "/index.html", "INDEX"},
      {"", "/index.html", "INDEX"},
      {"/assets/index-BLkZIzTK.js", "/assets/index-BLkZIzTK.js", "BRIDGE"},
      {"/about", "/about.html", "ABOUT"},
      {"/docs", "/docs/index.html", "DOCS"},
      {"ui.js", "/ui.js", "UI"},
      {"/missing", "/index.html", "INDEX"},
  };
  for (const auto& c : cases) {
    auto s = orv::assets::lookup(t.entries, c.path);
    ASSERT_TRUE(s) << c.path;
    EXPECT_EQ(s->key, c.key) << c.path;
    EXPECT_EQ(s->body, c.body) << c.path;
  }
}

// A path that falls back still succeeds, so the test wants exactly one log message, naming the
// path that was asked for.
TEST(AssetLookup, LogsEveryTriedPathBeforeTheFallback) {
  Table t{{"/index.html", "INDEX"}};
  std::vector<std::string> logs;
  auto s = orv::assets::lookup(t.entries, "/missing", [&](const std::string& m) { logs.push_back(m); });
  ASSERT_TRUE(s);
  EXPECT_EQ(s->key, "/index.html");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("/missing"), std::string::npos);
}

TEST(AssetLookup, NotFoundWhenEvenTheIndexIsMissing) {
  Table t{{"/ui.js", "UI"}};
  EXPECT_FALSE(orv::assets::lookup(t.entries, "/nothing"));
}

// The key matches but the bytes do not decompress, and lookup must then answer nothing.
TEST(AssetLookup, CorruptEntryIsNotServed) {
  static const unsigned char junk[] = {0xff, 0xfe, 0x00, 0x12};
  Entry e[] = {{"/index.html", junk, sizeof junk}};
  EXPECT_FALSE(orv::assets::lookup(e, "/"));
}

// The last case has its dot in a folder name, which must not count as an extension.
TEST(AssetLookup, MimeByExtension) {
  EXPECT_EQ(orv::assets::mimeFor("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(orv::assets::mimeFor("/assets/index-BLkZIzTK.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(orv::assets::mimeFor("/styles.css"), "text/css; charset=utf-8");
  EXPECT_EQ(orv::assets::mimeFor("/favicon.svg"), "image/svg+xml");
  EXPECT_EQ(orv::assets::mimeFor("/clip.mp4"), "video/mp4");
  EXPECT_EQ(orv::assets::mimeFor("/a.b/noext"), "application/octet-stream");
}

// The comparison covers order as well as membership, so adding, renaming or reordering a built-in
// document means changing this list. The index must also mention the script by its full name,
// which keeps the two in step.
TEST(BuiltInTable, HoldsExactlyTheFiveDocuments) {
  auto table = orv::assets::builtInTable();
  std::vector<std::string> keys;
  for (const auto& e : table) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"/index.html", "/favicon.svg", "/assets/index-BLkZIzTK.js", "/styles.css",
                                            "/ui.js"}));
  for (const auto& e : table) {
    auto body = orv::assets::decompress(e);
    ASSERT_TRUE(body) << e.key;
    EXPECT_FALSE(body->empty()) << e.key;
  }
  auto index = orv::assets::lookup(table, "/");
  ASSERT_TRUE(index);
  EXPECT_NE(index->body.find("/assets/index-BLkZIzTK.js"), std::string::npos);
}
