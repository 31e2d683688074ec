// The clipboard commands over a stand-in clipboard: decoding, fetching,
// image kinds, and the time limits of the main-thread hand-off. The real
// clipboard is tested under Xvfb (tests/xvfb).
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "commands/base64.h"
#include "commands/host_context.h"
#include "platform/image_kinds.h"
#include "support/http_server.h"

using namespace orv;
using namespace orv::cmd;
using namespace std::chrono_literals;

namespace {

// The length is given because the literal holds zero bytes, at which it would otherwise be cut
// short: 8 signature bytes, 4 length bytes and IHDR make 16.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// Records each write and answers at once. The write callbacks run while mu is held, so they must
// not call count, which would lock it again. An empty text is recorded but reported as failed.
struct FakeClipboard : Pasteboard {
  std::mutex mu;
  std::vector<std::string> writes;
  std::optional<ClipImage> image;
  void writeTextVerified(std::string text, std::function<void(bool)> done) override {
    std::lock_guard lock(mu);
    writes.push_back(text);
    done(!text.empty());
  }
  void writeImage(std::string bytes, std::function<void(bool)> done) override {
    std::lock_guard lock(mu);
    writes.push_back(bytes);
    done(true);
  }
  void readImage(std::function<void(std::optional<ClipImage>)> done) override { done(image); }
  size_t count() {
    std::lock_guard lock(mu);
    return writes.size();
  }
};

// The main thread: runs jobs at once, or holds them while "busy".
struct MainThread : Executor {
  std::mutex mu;
  bool busy = false;
  std::deque<std::function<void()>> held;
  bool background(std::function<void()> w, Lane) override {
    w();
    return true;
  }
  // The lock is released before w runs, so the job may itself call toMain.
  void toMain(std::function<void()> w) override {
    {
      std::lock_guard lock(mu);
      if (busy) {
        held.push_back(std::move(w));
        return;
      }
    }
    w();
  }
  // Takes the held jobs and clears busy under the lock, then runs them outside it in the order
  // they came; later jobs run at once.
  void runHeld() {
    std::deque<std::function<void()>> jobs;
    {
      std::lock_guard lock(mu);
      jobs.swap(held);
      busy = false;
    }
    for (auto& j : jobs) j();
  }
};

class ClipboardCommands : public ::testing::Test {
 protected:
  // The server starts before its origin is read into ctx, and the commands are registered once ctx
  // is filled in.
  void SetUp() override {
    server.routes().Get("/img.png",
                        [](const httplib::Request&, httplib::Response& res) { res.set_content(kPng, "image/png"); });
    server.routes().Get("/private.png", [](const httplib::Request&, httplib::Response& res) { res.status = 403; });
    // 65 MB of picture: over the largest the clipboard takes.
    server.routes().Get("/huge.png", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(65u << 20, "image/png", [](size_t offset, size_t length, httplib::DataSink& sink) {
        std::string chunk(std::min<size_t>(length, 1 << 20), offset == 0 ? '\x89' : 'x');
        return sink.write(chunk.data(), chunk.size());
      });
    });
    server.start();
    ctx.serverOrigin = server.origin();
    ctx.pasteboard = &clip;
    ctx.executor = &main;
    registerCommands(reg, ctx);
  }
  test::HttpServer server;
  FakeClipboard clip;
  MainThread main;
  HostContext ctx;
  Registry reg;
};

// Bad text is answered with false, not an error, and nothing reaches the clipboard. QR== is the
// subtle case: R is 17, binary 010001, and its low four bits must be zero when only one byte is
// encoded, as in QQ==. The others lack padding, hold white space or foreign characters, or are
// empty.
TEST_F(ClipboardCommands, CopyImageBytesDecodesCanonicalBase64Only) {
  for (const char* bad : {"not base64!", "QR==", "QQ", "QQ=", "QUJD RA==", "QUJD\nRA==", ""}) {
    Outcome o = reg.call("copy_image_bytes", {{"b64", bad}});
    ASSERT_TRUE(o.ok) << bad;
    EXPECT_EQ(o.value, false) << bad;
  }
  EXPECT_EQ(clip.count(), 0u);
  EXPECT_EQ(reg.call("copy_image_bytes", {{"b64", encodeBase64(kPng)}}).value, true);
  ASSERT_EQ(clip.count(), 1u);
  EXPECT_EQ(clip.writes[0], kPng);
}

// The t value plays the part of a token in the query, which must not show up in an error. Both
// failed fetches must leave the clipboard untouched.
TEST_F(ClipboardCommands, CopyImageFetchesFromTheServerFirst) {
  Outcome denied = reg.call("copy_image", {{"url", server.url("/private.png?t=SECRET9")}});
  ASSERT_FALSE(denied.ok);
  EXPECT_EQ(denied.error, "could not fetch the image (403 Forbidden)");
  Outcome off = reg.call("copy_image", {{"url", "https://elsewhere.example/a.png?t=SECRET9"}});
  ASSERT_FALSE(off.ok);
  EXPECT_EQ(off.error.find("SECRET9"), std::string::npos);
  EXPECT_EQ(clip.count(), 0u);

  Outcome ok = reg.call("copy_image", {{"url", server.url("/img.png?t=SECRET9")}});
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.value, true);
  ASSERT_EQ(clip.count(), 1u);
  EXPECT_EQ(clip.writes[0], kPng);
}

TEST_F(ClipboardCommands, CopyImageRefusesAPictureOverTheSizeCap) {
  Outcome o = reg.call("copy_image", {{"url", server.url("/huge.png")}});
  ASSERT_FALSE(o.ok);
  EXPECT_EQ(o.error, "the image is larger than 64 MB and cannot be copied");
  EXPECT_EQ(clip.count(), 0u);
}

// The picture comes back as its base64 text followed by its MIME type; a clipboard without one
// gives null.
TEST_F(ClipboardCommands, ReadAnswersAPairOrNull) {
  EXPECT_EQ(reg.call("read_clipboard_image", Json::object()).value, nullptr);
  clip.image = ClipImage{kPng, "image/png"};
  EXPECT_EQ(reg.call("read_clipboard_image", Json::object()).value, Json({encodeBase64(kPng), "image/png"}));
}

// The command gives up when the main thread does not run the job in time; the bounds allow 1.9 to
// 2.5 seconds. The job is still held then, and running it later must write nothing, or an old text
// could replace something copied since. The last call shows that copying works again.
TEST_F(ClipboardCommands, ABusyMainThreadMakesACopyFailWithoutTouchingTheClipboardLater) {
  main.busy = true;
  auto start = std::chrono::steady_clock::now();
  Outcome o = reg.call("copy_text", {{"text", "hello"}});
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.value, false);
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 2500ms);
  main.runHeld();  // the main thread frees up: the abandoned job does nothing
  EXPECT_EQ(clip.count(), 0u);
  EXPECT_EQ(reg.call("copy_text", {{"text", "hello"}}).value, true);
}

// With no pasteboard in the context the commands still register, and they answer false or null.
TEST_F(ClipboardCommands, NoClipboardMeansFalseOrNull) {
  HostContext bare;
  Registry r;
  registerCommands(r, bare);
  EXPECT_EQ(r.call("copy_text", {{"text", "x"}}).value, false);
  EXPECT_EQ(r.call("copy_image_bytes", {{"b64", encodeBase64(kPng)}}).value, false);
  EXPECT_EQ(r.call("read_clipboard_image", Json::object()).value, nullptr);
}

// The s suffix keeps embedded zero bytes in the strings. WebP needs WEBP at bytes 8 to 11, so RIFF
// followed by WAVE there, or only 11 bytes in all, gives image/png, as do the other unrecognised
// cases.
TEST(ImageKinds, ChooseTheClipboardTypeBySignature) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    const char* mime;
  } cases[] = {
      {kPng, "image/png"},
      {"\x89PNG"s, "image/png"},
      {"\xFF\xD8"s, "image/jpeg"},
      {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
      {"GIF89a\x01\0"s, "image/gif"},
      {"RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
      {"RIFF\x24\0\0\0WAVEfmt "s, "image/png"},  // RIFF, but not WebP
      {"hello world"s, "image/png"},             // 11 bytes of something else
      {"RIFF\0\0\0\0WEB"s, "image/png"},         // too short for WebP
      {"\xFF"s, "image/png"},
      {""s, "image/png"},
      {"II*\0\x08\0\0\0"s, "image/png"},
  };
  for (const auto& c : cases) EXPECT_EQ(imageMimeFor(c.bytes), c.mime) << testing::PrintToString(c.bytes);
}

}  // namespace
