// download_to against a loopback server: the target changes only when a
// whole body arrived, failures leave no temporary file, one download per
// path, only the app's server (or loopback), and no URL query in any text.
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "commands/host_context.h"
#include "net/http_fetch.h"
#include "platform/linux/gtk_executor.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::cmd;
using namespace std::chrono_literals;

namespace {

constexpr const char* kSecret = "SECRETTOKEN42";

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& r = server.routes();
    r.Get("/file", [](const httplib::Request&, httplib::Response& res) { res.set_content("new body", "text/plain"); });
    r.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // Promises 1000 bytes, sends 400, then drops the connection.
    r.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset > 0) return false;
        std::string part(400, 'x');
        sink.write(part.data(), part.size());
        return true;
      });
    });
    // Sends half, then waits until the test opens the gate.
    r.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(16, "application/octet-stream", [this](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0) {
          sink.write("01234567", 8);
          ++slowRequests;
          if (!halfSentOnce.exchange(true)) halfSent.set_value();
          return true;
        }
        gateFuture.wait();
        sink.write("89abcdef", 8);
        return true;
      });
    });
    // 200 MB in 1 MB pieces, a little slower than the loopback could go, so
    // the transfer is still running when the test closes the app.
    r.Get("/big", [this](const httplib::Request&, httplib::Response& res) {
      ++bigRequests;
      res.set_content_provider(200u << 20, "application/octet-stream",
                               [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                 std::string piece(std::min<size_t>(length, 1u << 20), 'v');
                                 if (offset >= (8u << 20)) bigFlowing.store(true);
                                 std::this_thread::sleep_for(10ms);
                                 return sink.write(piece.data(), piece.size());
                               });
    });
    server.start();
    dir = tmp.path() / "mirror";
    fs::create_directories(dir);
    roots.add(dir);
    ctx.serverOrigin = server.origin();
    ctx.roots = &roots;
    registerCommands(reg, ctx);
  }

  Outcome download(const std::string& path, const std::string& target) {
    return reg.call("download_to", {{"url", server.url(path)}, {"path", target}});
  }

  test::HttpServer server;
  test::TempDir tmp;
  fs::path dir;
  RootSet roots;
  HostContext ctx;
  Registry reg;
  std::atomic<int> bigRequests{0};
  std::atomic<bool> bigFlowing{false};
  std::atomic<bool> halfSentOnce{false};
  std::atomic<int> slowRequests{0};
  std::promise<void> halfSent;
  std::promise<void> gate;
  std::shared_future<void> gateFuture = gate.get_future().share();
};

TEST_F(Download, WritesTheBodyAndLeavesNothingElse) {
  Outcome o = download(std::string("/file?t=") + kSecret, (dir / "a.txt").string());
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_TRUE(o.value.is_null());
  EXPECT_EQ(test::readAll(dir / "a.txt"), "new body");
  EXPECT_EQ(test::entries(dir), std::set<std::string>{"a.txt"});
}

TEST_F(Download, FailuresKeepTheOldFileAndRemoveTheTemporaryOne) {
  struct Case {
    const char* path;
    const char* exactText;  // nullptr: any transport text
  } cases[] = {
      {"/missing", "download failed (404 Not Found)"},
      {"/cut", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // No file before: none after.
    Outcome fresh = download(std::string(c.path) + "?t=" + kSecret, (dir / "new.bin").string());
    ASSERT_FALSE(fresh.ok);
    if (c.exactText) {
      EXPECT_EQ(fresh.error, c.exactText);
    }
    EXPECT_EQ(fresh.error.find(kSecret), std::string::npos) << fresh.error;
    EXPECT_TRUE(test::entries(dir).empty());
    // An existing file stays as it was.
    test::writeAll(dir / "old.bin", "old body");
    Outcome over = download(std::string(c.path) + "?t=" + kSecret, (dir / "old.bin").string());
    ASSERT_FALSE(over.ok);
    EXPECT_EQ(test::readAll(dir / "old.bin"), "old body");
    EXPECT_EQ(test::entries(dir), std::set<std::string>{"old.bin"});
    fs::remove(dir / "old.bin");
  }
}

TEST_F(Download, ReplacesOnlyWhenCompleteAndRefusesASecondDownloadToThePath) {
  fs::path target = dir / "clip.mp4";
  test::writeAll(target, "old body");
  auto first = std::async(std::launch::async, [&] { return download("/slow", target.string()); });
  ASSERT_EQ(halfSent.get_future().wait_for(5s), std::future_status::ready);
  std::this_thread::sleep_for(50ms);  // let the first half reach the temporary file

  EXPECT_EQ(test::readAll(target), "old body");
  EXPECT_EQ(test::entries(dir).size(), 2u);  // the target and one temporary file
  Outcome second = download("/file", target.string());
  ASSERT_FALSE(second.ok);
  EXPECT_NE(second.error.find("already being downloaded"), std::string::npos) << second.error;

  gate.set_value();
  Outcome done = first.get();
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_EQ(test::readAll(target), "0123456789abcdef");
  EXPECT_EQ(test::entries(dir), std::set<std::string>{"clip.mp4"});
  // The path is free again afterwards.
  EXPECT_TRUE(download("/file", target.string()).ok);
}

// Closing the app: running transfers are cancelled, queued ones never
// start, and no file is left under a final or a temporary name.
TEST_F(Download, ShutdownDuringLargeDownloadsEndsAtOnceAndLeavesNoFile) {
  gtk::GtkExecutor executor;
  ctx.executor = &executor;
  ctx.cancel = executor.cancelFlag();
  std::atomic<int> answers{0};
  // Two transfer workers: the third download waits in the queue.
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
    reg.dispatch("download_to", {{"url", server.url("/big")}, {"path", (dir / name).string()}}, executor,
                 [&answers](Outcome) { ++answers; });
  }
  for (int i = 0; i < 1000 && !bigFlowing.load(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(bigFlowing.load());

  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(executor.shutdown(1000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
  EXPECT_EQ(bigRequests.load(), 2);
  EXPECT_TRUE(test::entries(dir).empty());
}

// Runs the default main context (where answers arrive) until `done` or 5 s.
template <class F>
bool serveMainUntil(F done) {
  auto until = std::chrono::steady_clock::now() + 5s;
  while (!done() && std::chrono::steady_clock::now() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(1ms);
  }
  return done();
}

// Slow transfers fill their own lane; file commands still answer at once,
// and a transfer beyond the lane's queue is refused with a text.
TEST_F(Download, TransfersCannotHoldUpOtherCommands) {
  gtk::GtkExecutor executor;
  ctx.executor = &executor;
  ctx.cancel = executor.cancelFlag();
  // However the test ends, the held transfers are let go before the executor goes.
  std::shared_ptr<void> openGate(nullptr, [this](void*) {
    try {
      gate.set_value();
    } catch (const std::future_error&) {
    }
  });
  int next = 0;
  std::atomic<int> refused{0};
  std::string refusal;
  auto transfer = [&] {
    std::string path = (dir / ("f" + std::to_string(next++))).string();
    reg.dispatch("download_to", {{"url", server.url("/slow")}, {"path", path}}, executor, [&](Outcome o) {
      if (!o.ok && o.error.find("too many transfers") != std::string::npos) {
        refusal = o.error;
        ++refused;
      }
    });
  };
  transfer();
  transfer();  // both transfer workers now wait on the server
  ASSERT_TRUE(serveMainUntil([&] { return slowRequests.load() == 2; }));
  for (int i = 0; i < 32; ++i) transfer();  // the lane's queue is full
  EXPECT_EQ(refused.load(), 0);
  transfer();
  EXPECT_EQ(refused.load(), 1);
  EXPECT_EQ(refusal, "too many transfers are waiting; try again when one has ended");

  std::optional<Outcome> exists;
  auto asked = std::chrono::steady_clock::now();
  reg.dispatch("path_exists", {{"path", dir.string()}}, executor, [&](Outcome o) { exists = o; });
  ASSERT_TRUE(serveMainUntil([&] { return exists.has_value(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  EXPECT_EQ(exists->value, true);

  openGate.reset();
  EXPECT_TRUE(executor.shutdown(2000ms));
}

TEST_F(Download, RefusesUrlsOffTheAllowedOriginsAndPathsOutsideTheRoots) {
  std::string q = std::string("?t=") + kSecret;
  struct Case {
    std::string url, path;
  } cases[] = {
      {"https://elsewhere.example/x" + q, (dir / "a").string()},
      {"ftp://127.0.0.1/x" + q, (dir / "a").string()},
      {"file:///etc/passwd" + q, (dir / "a").string()},
      {"not a url" + q, (dir / "a").string()},
      {server.url("/file") + q, (tmp.path() / "outside.txt").string()},
      {server.url("/file") + q, "relative.txt"},
      {server.url("/file") + q, (dir / ".." / "escape.txt").string()},
      // A transport failure: nothing listens on port 1.
      {"http://127.0.0.1:1/x" + q, (dir / "a").string()},
  };
  for (const auto& c : cases) {
    Outcome o = reg.call("download_to", {{"url", c.url}, {"path", c.path}});
    ASSERT_FALSE(o.ok) << c.url << " " << c.path;
    EXPECT_FALSE(o.error.empty());
    EXPECT_EQ(o.error.find(kSecret), std::string::npos) << o.error;
  }
  EXPECT_TRUE(test::entries(dir).empty());
  EXPECT_FALSE(fs::exists(tmp.path() / "outside.txt"));
  EXPECT_FALSE(fs::exists(tmp.path() / "escape.txt"));
}

// A save dialog's answer is a file that may not exist yet: that file may be
// written, nothing else beside it.
TEST_F(Download, AFileChosenInASaveDialogMayBeWrittenButNotItsNeighbours) {
  fs::path other = tmp.path() / "elsewhere";
  fs::create_directories(other);
  roots.add(other / "chosen.txt");
  Outcome o = download("/file", (other / "chosen.txt").string());
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(test::readAll(other / "chosen.txt"), "new body");
  EXPECT_FALSE(download("/file", (other / "beside.txt").string()).ok);
  EXPECT_EQ(test::entries(other), std::set<std::string>{"chosen.txt"});
}

TEST_F(Download, AMissingParentFolderIsThePlatformsText) {
  Outcome o = download("/file", (dir / "no-such-folder" / "a.txt").string());
  ASSERT_FALSE(o.ok);
  EXPECT_EQ(o.error, "No such file or directory");
}

TEST(FetchRules, AcceptsExactlyTheServerOrigin) {
  struct Case {
    const char* origin;
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://api.example.test", "https://api.example.test/media/a.png?t=x", true},
      {"https://api.example.test", "https://API.Example.test/media/a.png", true},
      {"https://api.example.test", "https://api.example.test:443/a", true},
      {"https://api.example.test", "https://api.example.test:8443/a", false},
      {"https://api.example.test", "http://api.example.test/a", false},
      {"https://api.example.test", "https://api.example.test.evil.test/a", false},
      {"https://api.example.test", "https://api.example.test@evil.test/a", false},
      {"https://api.example.test", "https://evil.test/a", false},
      {"https://api.example.test", "ftp://api.example.test/a", false},
      {"https://api.example.test", "javascript:alert(1)", false},
      {"https://api.example.test", "", false},
      // A production server never opens the way to local services.
      {"https://api.example.test", "http://127.0.0.1:631/a", false},
      {"https://api.example.test", "http://localhost:6379/a", false},
      {"https://api.example.test", "http://[::1]:22/a", false},
      {"https://api.example.test", "http://127.1:8787/a", false},
      {"https://api.example.test", "http://2130706433:8787/a", false},
      {"https://api.example.test", "http://0x7f.0.0.1:8787/a", false},
      // A loopback server: that exact origin, in any spelling of its address.
      {"http://127.0.0.1:8787", "http://127.0.0.1:8787/a", true},
      {"http://127.0.0.1:8787", "http://127.1:8787/a", true},
      {"http://127.0.0.1:8787", "http://2130706433:8787/a", true},
      {"http://127.0.0.1:8787", "http://0177.0.0.1:8787/a", true},
      {"http://127.0.0.1:8787", "http://127.0.0.1:8788/a", false},
      {"http://127.0.0.1:8787", "http://127.0.0.2:8787/a", false},
      {"http://127.0.0.1:8787", "http://localhost:8787/a", false},
      {"http://127.0.0.1:8787", "https://127.0.0.1:8787/a", false},
      {"http://[::1]:9", "http://[0:0:0:0:0:0:0:1]:9/a", true},
      {"http://[::1]:9", "http://127.0.0.1:9/a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(net::allowUrl(c.url, c.origin).ok, c.allowed) << c.origin << " " << c.url;
  }
}

TEST(FetchRules, RedactsTheQueryFromTexts) {
  std::string url = "https://api.example.test/media/a.png?t=abc123&w=2";
  EXPECT_EQ(net::redactQuery("failed for " + url, url), "failed for https://api.example.test/media/a.png?…");
  EXPECT_EQ(net::redactQuery("see /x?t=zzz9&y=1 and &t=qq", "https://h/"), "see /x?t=…&y=1 and &t=…");
  EXPECT_EQ(net::redactQuery("Could not resolve host: h", url), "Could not resolve host: h");
}

}  // namespace
