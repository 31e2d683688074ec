// Benchmarks of the rehearsal media engine, media serving and the project
// answer, each against a baseline measured in the same run:
//  1. painter: paint + encode a 2048x1152 JPEG vs libjpeg encoding a flat
//     buffer of the same size (target <= 2x);
//  2. clip encoder: a 5 s 1080p clip vs the ffmpeg tool encoding its own test
//     source at the same size, rate, codec and preset (target <= 1.2x); and
//     seconds of video per second of encoding at 480p, 720p, 1080p and 4K;
//  3. serving: a 200 MB file over loopback vs reading it from disk in this
//     process (target >= 0.5x); p50 of 100 random 64 KiB ranges vs GET
//     /api/health (target <= 2x); GET /api/me p99 while ten clients stream
//     clips vs idle (target <= 2x);
//  4. project answer for 5,000 pictures and 300 clips vs serialising the
//     same records from memory without the database (target <= 2x).
// usage: orvane-media-bench [--quick]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/demo.hpp"
#include "app/service.hpp"
#include "db/library.hpp"
#include "media/store.hpp"
#include "sim/clip.hpp"
#include "sim/painter.hpp"
#include "util/clock.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orv::Json;

namespace {

double secs(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double pct(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5))];
}

template <class F>
double best_of(int n, F f) {
  double best = 1e100;
  for (int i = 0; i < n; ++i) {
    auto t = Clock::now();
    f();
    best = std::min(best, secs(Clock::now() - t));
  }
  return best;
}

void painter() {
  orv::sim::Image flat(2048, 1152);
  std::fill(flat.rgb.begin(), flat.rgb.end(), uint8_t{128});
  double base = best_of(5, [&] { orv::sim::encode_jpeg(flat); });
  uint64_t seed = 0;
  double ours = best_of(5, [&] {
    orv::sim::encode_jpeg(orv::sim::paint({"a red lantern", ++seed, "props", {2048, 1152}}));
  });
  std::printf("painter: paint+encode 2048x1152 JPEG %.1f ms, flat-buffer encode %.1f ms, ratio %.2fx (target <= 2x)\n",
              ours * 1e3, base * 1e3, ours / base);
}

void clips(const fs::path& dir, bool quick) {
  orv::sim::Size hd{1920, 1088};
  double seconds = 5;
  std::string cmd =
      "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=1920x1088:rate=24 -t 5 -c:v libx264 "
      "-preset ultrafast -crf 23 -pix_fmt yuv420p -movflags +faststart " +
      (dir / "tool.mp4").string();
  double tool = best_of(quick ? 1 : 2, [&] {
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("the ffmpeg tool failed");
  });
  double ours = best_of(quick ? 1 : 2, [&] {
    orv::sim::encode_clip({"harbour at night", 1, "stills", hd, seconds, false, orv::sim::ClipFormat::Mp4},
                          dir / "ours.mp4");
  });
  std::printf(
      "clip encoder: 5 s 1080p H.264 %.2f s, ffmpeg tool on its test source %.2f s, ratio %.2fx (target <= 1.2x)\n",
      ours, tool, ours / tool);
  for (const char* res : {"480p", "720p", "1080p", "4K"}) {
    double len = std::string(res) == "4K" ? 1 : 3;
    orv::sim::ClipSpec spec{
        "speed", 2, "stills", *orv::sim::clip_size(res, "16:9"), len, true, orv::sim::ClipFormat::Mp4};
    double t = best_of(1, [&] { orv::sim::encode_clip(spec, dir / "speed.mp4"); });
    std::printf("clip encoder: %s %s with audio: %.2f s of video per second of encoding\n", res,
                spec.size.text().c_str(), len / t);
  }
}

struct Running {
  orv::Service& svc;
  std::thread thread;
  explicit Running(orv::Service& s) : svc(s) {
    svc.bind();
    thread = std::thread([this] { svc.run(); });
    httplib::Client c("127.0.0.1", svc.port());
    for (int i = 0; i < 200; ++i) {
      if (auto r = c.Get("/api/health")) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Running() {
    svc.stop();
    thread.join();
  }
};

std::string sign_in(int port, const orv::DemoLogin& l) {
  httplib::Client c("127.0.0.1", port);
  Json body = {{"login", l.login}, {"password", l.password}};
  Json a = Json::parse(c.Post("/api/login", body.dump(), "application/json")->body);
  if (a.contains("choose")) {
    body["userId"] = a["choose"][0]["userId"];
    a = Json::parse(c.Post("/api/login", body.dump(), "application/json")->body);
  }
  return a["token"];
}

// A keep-alive HTTP/1.1 connection that reads answers with a 1 MiB buffer
// and discards the body: the client costs as little as possible, so the
// figures are the service's.
class RawClient {
 public:
  explicit RawClient(int port) : buf_(1 << 20) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect failed");
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Sends a GET and reads the whole answer; answers the status and body size.
  std::pair<int, size_t> get(const std::string& path, const std::string& extra = "") {
    std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
    if (::send(fd_, req.data(), req.size(), 0) != static_cast<ssize_t>(req.size())) throw std::runtime_error("send");
    std::string head;
    size_t body = 0, want = 0;
    int status = 0;
    for (;;) {
      ssize_t n = ::recv(fd_, buf_.data(), buf_.size(), 0);
      if (n <= 0) throw std::runtime_error("connection closed");
      if (status == 0) {
        head.append(buf_.data(), static_cast<size_t>(n));
        size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        status = std::atoi(head.c_str() + 9);
        size_t cl = head.find("Content-Length: ");
        want = cl == std::string::npos ? 0 : std::strtoull(head.c_str() + cl + 16, nullptr, 10);
        body = head.size() - end - 4;
      } else {
        body += static_cast<size_t>(n);
      }
      if (body >= want) return {status, body};
    }
  }

 private:
  int fd_ = -1;
  std::vector<char> buf_;
};

std::vector<double> latencies(int port, const std::string& path, const std::string& token, int n,
                              const httplib::Headers& extra = {}) {
  httplib::Client c("127.0.0.1", port);
  c.set_keep_alive(true);
  httplib::Headers h = extra;
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  std::vector<double> out;
  for (int i = 0; i < n; ++i) {
    auto t = Clock::now();
    auto r = c.Get(path, h);
    if (!r) throw std::runtime_error("request failed: " + path);
    out.push_back(ms(Clock::now() - t));
  }
  return out;
}

void serving_and_answer(const fs::path& dir, bool quick) {
  orv::Config cfg;
  cfg.port = 0;
  cfg.data_dir = (dir / "data").string();
  cfg.password_cost = orv::PasswordCost::Fast;
  orv::Service svc(cfg);
  auto logins = svc.seed_demo_if_empty();
  const orv::DemoLogin* mali = nullptr;
  for (const auto& l : logins)
    if (l.login == "mali") mali = &l;
  auto t_seed = Clock::now();
  std::string large = orv::seed_large_project(svc.context().db, cfg, svc.clock().now_ms(), 5000, 300);
  double seed_s = secs(Clock::now() - t_seed);
  std::printf("seeder: project with 5000 pictures and 300 clips in %.2f s\n", seed_s);

  // A 200 MB file of random bytes, served under a name of Lumen's.
  orv::media::Store store(orv::media::media_dir(cfg.data_dir));
  const size_t big_size = quick ? (50u << 20) : (200u << 20);
  std::string big_name;
  {
    std::string chunk(1 << 20, '\0');
    std::mt19937_64 rng(1);
    for (auto& ch : chunk) ch = static_cast<char>(rng());
    orv::media::PendingFile f = store.begin("mp4");
    {
      std::ofstream out(f.temp_path(), std::ios::binary);
      for (size_t i = 0; i < big_size; i += chunk.size())
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    std::string file = f.commit();
    auto conn = svc.context().db.acquire();
    auto q = conn->query("SELECT org_id FROM projects WHERE id = ?", large);
    q.step();
    big_name = orv::media::add_media(*conn, store, file, q.text(0), large, orv::iso_utc(0));
  }
  Running run(svc);
  int port = svc.port();
  std::string token = sign_in(port, *mali);

  // Throughput: whole file over loopback vs pread from disk (warm cache both).
  fs::path big_path = store.dir() / big_name.substr(7);
  auto read_disk = [&] {
    int fd = ::open(big_path.c_str(), O_RDONLY);
    std::vector<char> buf(64 << 10);
    off_t off = 0;
    ssize_t n;
    while ((n = ::pread(fd, buf.data(), buf.size(), off)) > 0) off += n;
    ::close(fd);
  };
  read_disk();
  double disk = best_of(3, read_disk);
  RawClient raw(port);
  double net = best_of(3, [&] {
    auto [status, got] = raw.get(big_name + "?t=" + token);
    if (status != 200 || got != big_size) throw std::runtime_error("short read");
  });
  double mb = static_cast<double>(big_size) / (1 << 20);
  std::printf(
      "serving: %.0f MB over loopback %.0f MB/s, from disk in process %.0f MB/s, ratio %.2fx (target >= 0.5x)\n", mb,
      mb / net, mb / disk, disk / net);

  // Random 64 KiB ranges vs the health check.
  std::mt19937_64 rng(2);
  std::vector<double> ranges;
  std::vector<double> health, me;
  for (int round = 0; round < 2; ++round) {  // the first round warms up
    ranges.clear();
    health.clear();
    me.clear();
    for (int i = 0; i < 100; ++i) {
      auto t = Clock::now();
      raw.get("/api/me", "Authorization: Bearer " + token + "\r\n");
      me.push_back(ms(Clock::now() - t));
    }
    for (int i = 0; i < 100; ++i) {
      size_t start = (rng() % (big_size / 65536 - 1)) * 65536;
      std::string range = "Range: bytes=" + std::to_string(start) + "-" + std::to_string(start + 65535) + "\r\n";
      auto t = Clock::now();
      auto [status, got] = raw.get(big_name + "?t=" + token, range);
      if (status != 206 || got != 65536) throw std::runtime_error("bad range answer");
      ranges.push_back(ms(Clock::now() - t));
    }
    for (int i = 0; i < 100; ++i) {
      auto t = Clock::now();
      raw.get("/api/health");
      health.push_back(ms(Clock::now() - t));
    }
  }
  std::printf(
      "serving: 64 KiB range p50 %.3f ms, /api/health p50 %.3f ms, ratio %.2fx (target <= 2x); "
      "a signed-in call (/api/me) p50 %.3f ms for reference\n",
      pct(ranges, 50), pct(health, 50), pct(ranges, 50) / pct(health, 50), pct(me, 50));

  // /api/me p99 idle vs while ten clients stream clips (whole files, again and again).
  std::string clip;
  {
    auto conn = svc.context().db.acquire();
    auto q = conn->query("SELECT video FROM renders WHERE project_id = ? LIMIT 1", large);
    q.step();
    clip = q.text(0);
  }
  latencies(port, "/api/me", token, 300);  // warm-up
  auto idle = latencies(port, "/api/me", token, 1000);
  std::atomic<bool> stop{false};
  std::atomic<long> streamed{0};
  std::vector<std::thread> players;
  for (int i = 0; i < 10; ++i) {
    players.emplace_back([&] {
      httplib::Client c("127.0.0.1", port);
      c.set_keep_alive(true);
      while (!stop) {
        c.Get(big_name + "?t=" + token, [&](const char*, size_t len) {
          streamed += static_cast<long>(len);
          // A player reads at its own pace: about 8 MB/s per client.
          std::this_thread::sleep_for(std::chrono::microseconds(len / 8));
          return !stop;
        });
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto busy = latencies(port, "/api/me", token, 1000);
  stop = true;
  for (auto& p : players) p.join();
  std::printf(
      "serving: /api/me p99 idle %.3f ms, with ten streaming clients %.3f ms (%.0f MB streamed), ratio %.2fx "
      "(target <= 2x)\n",
      pct(idle, 99), pct(busy, 99), static_cast<double>(streamed) / (1 << 20), pct(busy, 99) / pct(idle, 99));

  // The project answer vs serialising the same records from memory.
  auto answer = latencies(port, "/api/projects/" + large, token, 20);
  double db_ms = 1e100;
  {
    auto conn = svc.context().db.acquire();
    for (int i = 0; i < 10; ++i) {
      auto t = Clock::now();
      orv::db::Transaction tx(*conn, orv::db::Transaction::Kind::Read);
      auto lists = orv::db::library_json(*conn, large);
      db_ms = std::min(db_ms, ms(Clock::now() - t));
    }
  }
  // The baseline: the same rows already in memory as records, serialised.
  Json assets = Json::array(), renders = Json::array();
  {
    auto conn = svc.context().db.acquire();
    auto lists = orv::db::library_json(*conn, large);
    assets = Json::parse(lists.assets);
    renders = Json::parse(lists.renders);
  }
  double mem_ms = 1e100;
  for (int i = 0; i < 10; ++i) {
    auto t = Clock::now();
    Json out = {{"assets", assets}, {"renders", renders}};
    std::string text = out.dump();
    mem_ms = std::min(mem_ms, ms(Clock::now() - t));
  }
  std::printf(
      "project answer: 5000 pictures + 300 clips: lists from the database %.1f ms (over HTTP p50 %.1f ms), "
      "serialising the records from memory %.1f ms, ratio %.2fx (target <= 2x)\n",
      db_ms, pct(answer, 50), mem_ms, db_ms / mem_ms);
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  char tmpl[] = "/tmp/orv-media-bench-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  int rc = 0;
  try {
    painter();
    clips(dir, quick);
    serving_and_answer(dir, quick);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "media bench: %s\n", e.what());
    rc = 1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}
