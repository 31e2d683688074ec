// Generation benchmarks against an in-process service:
//  - POST generate/images answer p99 against GET /api/health p99, asked in
//    turn on one connection (the answer must never wait for the work);
//  - 200 image jobs queued at once: time to the last picture against the
//    painter's own time for the same pictures.
// Prints figures and ratios only; never fails on a slow result.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/service.hpp"
#include "db/sqlite.hpp"
#include "sim/painter.hpp"
#include "sim/pixels.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orv::Json;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// For 300 samples this picks index 297, the third slowest. An empty vector is not allowed, as
// size() - 1 would wrap round.
double p99(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(v.size() * 0.99))];
}

struct Bench {
  orv::Service svc;
  std::thread thread;
  std::string token, project;

  explicit Bench(orv::Config cfg) : svc(cfg) {
    svc.bind();
    // run() blocks, so it gets its own thread. bind() has already finished by then, which is why
    // client() can ask for the port straight away.
    thread = std::thread([this] { svc.run(); });
    httplib::Client c = client();
    for (int i = 0; i < 200 && !c.Get("/api/health"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Json reg = {{"orgName", "Bench"}, {"nick", "bench"}, {"email", "b@x.test"}, {"password", "bench-password-1"}};
    token = Json::parse(c.Post("/api/register", reg.dump(), "application/json")->body)["token"];
    {
      auto conn = svc.context().db.acquire();
      // Credit is raised before any job is posted, so hundreds of paid generations don't stop for
      // lack of it.
      conn->exec("UPDATE orgs SET credit_satang = 1000000000000");
    }
    project = Json::parse(c.Post("/api/projects", headers(), R"({"name":"Bench"})", "application/json")->body)["id"];
  }
  // The thread works on svc, so it is stopped and joined before svc goes away.
  ~Bench() {
    svc.stop();
    thread.join();
  }
  httplib::Client client() { return httplib::Client("127.0.0.1", svc.port()); }
  httplib::Headers headers() { return {{"Authorization", "Bearer " + token}}; }
};

const Json kJob = {{"prompt", "a lantern market at night"},
                   {"count", 1},
                   {"model", "Nano Banana 2"},
                   {"quality", "1K"},
                   {"aspect", "16:9"},
                   {"category", "stills"}};

void answer_latency(const fs::path& dir) {
  orv::Config cfg;
  cfg.port = 0;
  cfg.data_dir = (dir / "latency").string();
  cfg.password_cost = orv::PasswordCost::Fast;
  cfg.time_scale = 100;  // runs wait; only the answers are measured
  Bench b(cfg);
  httplib::Client c = b.client();
  std::vector<double> health, generate;
  // Each round times one health check and one generation request back to back. Jobs pile up as the
  // loop runs, so later answers are given with a longer queue behind them.
  for (int i = 0; i < 300; ++i) {
    auto t = Clock::now();
    c.Get("/api/health");
    health.push_back(ms(Clock::now() - t));
    t = Clock::now();
    c.Post("/api/projects/" + b.project + "/generate/images", b.headers(), kJob.dump(), "application/json");
    generate.push_back(ms(Clock::now() - t));
  }
  double h = p99(health), g = p99(generate);
  std::printf("generate/images answer: p99 %.2f ms vs GET /api/health p99 %.2f ms: %.2fx (target <= 3x)\n", g, h,
              g / h);
}

void queued_at_once(const fs::path& dir) {
  constexpr int kJobs = 200;
  // Same quality and aspect as kJob, so the painter's baseline makes pictures of the size the
  // service is asked for.
  orv::sim::Size size = *orv::sim::picture_size("1K", "16:9");
  auto t0 = Clock::now();
  // The baseline paints one picture after another on this thread. Hashing i gives each picture its
  // own seed, so the 200 are not one picture repeated.
  for (int i = 0; i < kJobs; ++i)
    orv::sim::paint_file({kJob["prompt"], orv::sim::text_hash(std::to_string(i)), "stills", size}, "Nano Banana 2");
  double painter = ms(Clock::now() - t0);

  orv::Config cfg;
  cfg.port = 0;
  cfg.data_dir = (dir / "queue").string();
  cfg.password_cost = orv::PasswordCost::Fast;
  cfg.time_scale = 0;
  // The service starts only after the painter has been timed, so the two don't compete for the
  // processor.
  Bench b(cfg);
  std::vector<std::thread> posts;
  // Started before the posts, so the service's time includes sending and queueing the requests as
  // well as painting.
  auto t1 = Clock::now();
  // Eight threads post 25 jobs each, 200 in all, and each uses its own client so the requests
  // overlap.
  for (int t = 0; t < 8; ++t)
    posts.emplace_back([&] {
      httplib::Client c = b.client();
      for (int i = 0; i < kJobs / 8; ++i)
        c.Post("/api/projects/" + b.project + "/generate/images", b.headers(), kJob.dump(), "application/json");
    });
  for (auto& p : posts) p.join();
  // Declared after b, so this connection is released before the service it came from is destroyed.
  auto conn = b.svc.context().db.acquire();
  for (;;) {
    auto q = conn->query("SELECT COUNT(*) FROM image_jobs WHERE status = 'done'");
    // Only rows marked done count. The database is new for this benchmark, so no earlier jobs are
    // in the total.
    if (q.step() && q.i64(0) >= kJobs) break;
    // The pause keeps the polling from loading the database and adds about 5 ms at most to the
    // result.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  double service = ms(Clock::now() - t1);
  // The painter's baseline is single-threaded, so a ratio below 1 is possible when the service
  // paints several pictures at a time.
  std::printf(
      "%d image jobs queued at once: last picture after %.0f ms vs painter alone %.0f ms: %.2fx (target <= "
      "1.3x)\n",
      kJobs, service, painter, service / painter);
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("orv-generate-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The two benchmarks use separate subdirectories, so the jobs left waiting by the first are not
  // in the second's queue.
  answer_latency(dir);
  queued_at_once(dir);
  fs::remove_all(dir);
  return 0;
}
