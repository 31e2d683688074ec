// download_to throughput against curl -o: a 200 MB file served from a
// loopback server, fetched alternately by the command and by curl in the
// same run. Prints both rates (best of the rounds) and their ratio.
#include <fcntl.h>
#include <httplib.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/host_context.h"

namespace fs = std::filesystem;

namespace {

// Every step runs under a time limit; a step that passes it ends the run
// with the step's name instead of hanging.
class Watchdog {
 public:
  Watchdog() : thread_([this] { watch(); }) {}
  // Sets done_ under the lock, then wakes and joins the thread, so watch() ends at once instead of
  // sleeping out its 100 ms, and has left mu_ and cv_ before they are destroyed.
  ~Watchdog() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  // Replaces the previous step and restarts its time limit. It sends no notification because
  // watch() looks again at least every 100 ms, so an overrun is reported up to about that much
  // late.
  void step(std::string name, std::chrono::seconds limit) {
    std::lock_guard lock(mu_);
    name_ = std::move(name);
    limit_ = limit;
    deadline_ = std::chrono::steady_clock::now() + limit;
  }

 private:
  void watch() {
    std::unique_lock lock(mu_);
    while (!done_) {
      cv_.wait_for(lock, std::chrono::milliseconds(100));
      // The empty-name test matters before the first step(), when deadline_ still holds the
      // clock's epoch and would count as long past.
      if (!done_ && !name_.empty() && std::chrono::steady_clock::now() > deadline_) {
        std::fprintf(stderr, "step \"%s\" did not finish within %lld s\n", name_.c_str(),
                     static_cast<long long>(limit_.count()));
        std::fflush(stderr);
        // The main thread may be stuck in the step that ran over, so the process ends here without
        // running destructors or joining threads.
        std::_Exit(1);
      }
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::string name_;
  std::chrono::seconds limit_{0};
  std::chrono::steady_clock::time_point deadline_;
  bool done_ = false;
  // Declared last so that the mutex, the condition variable and the flags exist before the thread
  // starts to use them.
  std::thread thread_;
};

}  // namespace
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kSize = 200u * 1024 * 1024;
constexpr int kRounds = 3;

void makeFile(const fs::path& p) {
  std::vector<unsigned char> block(1 << 20);
  randombytes_buf(block.data(), block.size());
  FILE* f = std::fopen(p.c_str(), "wb");
  for (size_t done = 0; done < kSize; done += block.size()) {
    // done is a multiple of 1 MiB, so the shift gives the block number, 0 to 199, which fits in
    // one byte.
    block[0] = static_cast<unsigned char>(done >> 20);  // no two blocks alike
    std::fwrite(block.data(), 1, block.size(), f);
  }
  std::fclose(f);
}

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Gives -1 when the file can't be read by stat, which never equals kSize, so a missing download
// fails the same check as a short one.
off_t sizeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

int main() {
  if (sodium_init() < 0) return 1;
  std::string tmpl = (fs::temp_directory_path() / "orv-bench-download-XXXXXX").string();
  // mkdtemp replaces the X's inside tmpl itself, so tmpl holds the real directory name afterwards.
  if (!::mkdtemp(tmpl.data())) return 1;
  fs::path dir = fs::canonical(tmpl);
  fs::path src = dir / "source.bin";
  Watchdog watchdog;
  watchdog.step("write the 200 MB source file", std::chrono::seconds(120));
  makeFile(src);

  int fd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  httplib::Server server;
  // The handler shares one descriptor between requests. pread takes its own offset and leaves the
  // file position alone, so answers can't disturb each other.
  server.Get("/media/big.bin", [fd](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kSize, "application/octet-stream",
                             [fd](size_t offset, size_t length, httplib::DataSink& sink) {
                               // Sends at most 1 MiB per call; the library calls again with a
                               // later offset until kSize bytes are out, at least 200 calls.
                               // Returning false breaks off the answer.
                               std::vector<char> buf(std::min<size_t>(length, 1 << 20));
                               ssize_t n = ::pread(fd, buf.data(), buf.size(), static_cast<off_t>(offset));
                               if (n <= 0) return false;
                               return sink.write(buf.data(), static_cast<size_t>(n));
                             });
  });
  // Binding comes before listening so that the port is known here, for the URL and for
  // ctx.serverOrigin.
  int port = server.bind_to_any_port("127.0.0.1");
  watchdog.step("start the loopback server", std::chrono::seconds(10));
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/media/big.bin?t=bench";

  orv::RootSet roots;
  roots.add(dir);
  orv::cmd::HostContext ctx;
  ctx.serverOrigin = "http://127.0.0.1:" + std::to_string(port);
  // ctx holds only the address of roots, so roots has to outlive it.
  ctx.roots = &roots;
  orv::cmd::Registry reg;
  orv::cmd::registerCommands(reg, ctx);

  fs::path ours = dir / "download_to.bin";
  fs::path theirs = dir / "curl.bin";
  double best = 1e9, bestCurl = 1e9;
  bool ok = true;
  for (int round = 0; round < kRounds && ok; ++round) {
    watchdog.step("download_to, round " + std::to_string(round + 1), std::chrono::seconds(120));
    auto t0 = Clock::now();
    orv::cmd::Outcome o = reg.call("download_to", {{"url", url}, {"path", ours.string()}});
    double t = seconds(t0);
    // The size check keeps a cut-off file from passing as a very fast download.
    if (!o.ok || sizeOf(ours) != static_cast<off_t>(kSize)) {
      std::fprintf(stderr, "download_to failed: %s\n", o.error.c_str());
      ok = false;
    }
    best = std::min(best, t);

    watchdog.step("curl -o, round " + std::to_string(round + 1), std::chrono::seconds(120));
    // curl gives up after 110 s, inside the step's 120 s, so a slow transfer ends as a curl
    // failure with its code and not as a watchdog exit.
    std::string cmd = "curl -s --max-time 110 -o '" + theirs.string() + "' '" + url + "'";
    t0 = Clock::now();
    int rc = std::system(cmd.c_str());
    double tc = seconds(t0);
    if (rc != 0 || sizeOf(theirs) != static_cast<off_t>(kSize)) {
      std::fprintf(stderr, "curl failed (%d)\n", rc);
      ok = false;
    }
    bestCurl = std::min(bestCurl, tc);
    // Both files go, so each round writes to new files and neither side overwrites an old one.
    fs::remove(ours);
    fs::remove(theirs);
  }

  watchdog.step("stop the loopback server", std::chrono::seconds(10));
  // The order matters: stop() lets listen_after_bind() return, join() waits for that, and only
  // then is the descriptor that the handler reads from closed.
  server.stop();
  serving.join();
  ::close(fd);
  fs::remove_all(dir);
  if (!ok) return 1;

  double mb = static_cast<double>(kSize) / (1024.0 * 1024.0);
  std::printf("download_to: %.0f MB/s (%.2f s for %.0f MB, best of %d)\n", mb / best, best, mb, kRounds);
  std::printf("curl -o:     %.0f MB/s (%.2f s)\n", mb / bestCurl, bestCurl);
  // Both sides move the same bytes, so the ratio of rates is the inverse ratio of times: 0.25 s
  // here against 0.20 s for curl gives 0.80x.
  std::printf("ratio download_to / curl: %.2fx (target >= 0.95x)\n", bestCurl / best);
  return 0;
}
