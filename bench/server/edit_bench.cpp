// Brush edit and clearance benchmarks against an in-process service:
//  - an edit's round trip at time scale 0 (sent to result landed) against a
//    one-image generation of the same size;
//  - POST eligibility answer p99 against GET /api/health p99 while a
//    registration runs.
// Prints figures and ratios only; never fails on a slow result.
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/service.hpp"
#include "db/sqlite.hpp"
#include "media/store.hpp"
#include "sim/image.hpp"
#include "sim/region.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orv::Json;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// For 300 samples the index is 297, the third slowest, so two outliers don't set the figure. The
// vector must not be empty, because size() - 1 would wrap round.
double p99(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(v.size() * 0.99))];
}
// Takes the upper middle value for an even count; the 7 rounds used here give index 3, the true
// middle.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A running service with one signed-in user, plenty of credit and one project. The details it
// registers are fixed, so each Bench is given a data directory of its own.
struct Bench {
  orv::Service svc;
  std::thread thread;
  std::string token, project;

  explicit Bench(orv::Config cfg) : svc(cfg) {
    svc.bind();
    // The thread keeps a pointer to this object, so a Bench has to stay where it was built.
    thread = std::thread([this] { svc.run(); });
    httplib::Client c = client();
    for (int i = 0; i < 200 && !c.Get("/api/health"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Json reg = {{"orgName", "Bench"}, {"nick", "bench"}, {"email", "b@x.test"}, {"password", "bench-password-1"}};
    token = Json::parse(c.Post("/api/register", reg.dump(), "application/json")->body)["token"];
    {
      auto conn = svc.context().db.acquire();
      conn->exec("UPDATE orgs SET credit_satang = 1000000000000");
    }
    // Has to follow the registration, since headers() sends the token obtained there.
    project = Json::parse(c.Post("/api/projects", headers(), R"({"name":"Bench"})", "application/json")->body)["id"];
  }
  // stop() ends run(), and the join makes sure the thread has left svc before the members are
  // destroyed.
  ~Bench() {
    svc.stop();
    thread.join();
  }
  httplib::Client client() { return httplib::Client("127.0.0.1", svc.port()); }
  httplib::Headers headers() { return {{"Authorization", "Bearer " + token}}; }
  // Opens a new client for each call. Gives a null Json when no answer came and a discarded one
  // when the body isn't JSON; the parse itself doesn't throw.
  Json post(const std::string& path, const Json& body) {
    httplib::Client c = client();
    c.set_read_timeout(120, 0);
    auto r = c.Post(path, headers(), body.dump(), "application/json");
    return r ? Json::parse(r->body, nullptr, false) : Json();
  }
  // Waits until the job has left the list (done).
  void wait_done(const std::string& job) {
    auto conn = svc.context().db.acquire();
    for (;;) {
      auto q = conn->query("SELECT status, error FROM image_jobs WHERE id = ?", job);
      if (q.step()) {
        // A failed job also ends the wait, after its error is printed, so its round still counts
        // in the timings.
        if (q.text(0) == "failed") std::printf("job %s failed: %s\n", job.c_str(), q.text(1).c_str());
        if (q.text(0) == "done" || q.text(0) == "failed") return;
      }
      // Polling adds about a millisecond at most to a round trip, and does so for generations and
      // edits alike.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

std::string base64(const std::string& bytes) {
  // The length from sodium counts the closing NUL: 3 bytes give 4 characters plus 1. The resize
  // below drops that NUL.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Model and quality match the edit request in edit_round_trip, so both sides of that comparison
// ask for the same kind of picture.
const Json kImage = {{"prompt", "a lantern market at night"},
                     {"count", 1},
                     {"model", "Seedream 5"},
                     {"quality", "2K"},
                     {"aspect", "16:9"},
                     {"category", "stills"}};

void edit_round_trip(const fs::path& dir) {
  orv::Config cfg;
  cfg.port = 0;
  cfg.data_dir = (dir / "edit").string();
  cfg.password_cost = orv::PasswordCost::Fast;
  cfg.time_scale = 0;
  Bench b(cfg);
  const std::string gen_path = "/api/projects/" + b.project + "/generate/images";
  constexpr int kRounds = 7;
  std::vector<double> gen, edit;
  for (int i = 0; i < kRounds; ++i) {
    // The time covers the request, the queue and the work, up to the moment the job's row says
    // done.
    auto t = Clock::now();
    Json r = b.post(gen_path, kImage);
    b.wait_done(r["job"]["id"]);
    gen.push_back(ms(Clock::now() - t));
  }
  // The newest picture, its pixels and a marked copy with a painted rectangle.
  std::string asset, file;
  {
    auto conn = b.svc.context().db.acquire();
    // substr counts from 1, so starting at 8 drops the seven characters of "/media/" and leaves
    // the name that the media table uses.
    auto q = conn->query(
        "SELECT a.id, m.path FROM assets a JOIN media m ON m.name = substr(a.file, 8) ORDER BY a.created DESC LIMIT 1");
    q.step();
    asset = q.text(0);
    file = q.text(1);
  }
  orv::media::Store store(orv::media::media_dir(cfg.data_dir));
  std::ifstream in(*store.path_of(file), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  orv::sim::Image marked = orv::sim::decode_jpeg(bytes);
  // The rectangle is a quarter of the height by a third of the width, a twelfth of the picture.
  for (int y = marked.h / 4; y < marked.h / 2; ++y)
    for (int x = marked.w / 3; x < marked.w * 2 / 3; ++x)
      for (int c = 0; c < 3; ++c) {
        uint8_t& v = marked.row(y)[x * 3 + c];
        // Blends ink over the pixel as a half-transparent brush would. If kInkAlpha were 0.5, a
        // value of 100 under ink of 200 would become 150.
        v = static_cast<uint8_t>(
            std::lround(v * (1 - orv::sim::kInkAlpha) + orv::sim::kInkRgb[c] * orv::sim::kInkAlpha));
      }
  // Encoding the marked picture happens once, here, outside the timed rounds. Turning body into
  // text happens inside post() and is timed.
  const Json body = {{"assetId", asset},
                     {"prompt", "a red paper lantern"},
                     {"markedBase64", base64(orv::sim::encode_jpeg(marked, 92))},
                     {"model", "Seedream 5"},
                     {"quality", "2K"}};
  const std::string edit_path = "/api/projects/" + b.project + "/edit-image";
  // Every round edits the same original asset, so the work doesn't change as results pile up.
  for (int i = 0; i < kRounds; ++i) {
    auto t = Clock::now();
    Json r = b.post(edit_path, body);
    b.wait_done(r["job"]["id"]);
    edit.push_back(ms(Clock::now() - t));
  }
  double g = median(gen), e = median(edit);
  std::printf(
      "brush edit round trip (%dx%d, time scale 0): median %.0f ms vs one-image generation %.0f ms: %.2fx (target <= "
      "1.5x)\n",
      marked.w, marked.h, e, g, e / g);
}

void eligibility_latency(const fs::path& dir) {
  orv::Config cfg;
  cfg.port = 0;
  cfg.data_dir = (dir / "elig").string();
  cfg.password_cost = orv::PasswordCost::Fast;
  cfg.time_scale = 100;  // the registration stays running throughout
  Bench b(cfg);
  Json r = b.post("/api/projects/" + b.project + "/generate/images", kImage);
  std::string asset;
  {
    // A generated picture to register, without waiting for the job.
    auto conn = b.svc.context().db.acquire();
    // Written straight into the table because at this time scale the generation job above would
    // take too long to deliver a picture.
    conn->exec(
        "INSERT INTO assets (id, project_id, cat, name, url, file, kind, meta, created) VALUES ('benchasset00001', ?, "
        "'stills', 'Person', '/media/x.jpg', '/media/x.jpg', 'image', '{\"model\":\"Seedream 5\"}', '2026')",
        b.project);
    asset = "benchasset00001";
  }
  httplib::Client c = b.client();
  const std::string path = "/api/assets/" + asset + "/eligibility";
  // Left out of the samples, so the loop measures only the answers given once the registration has
  // been asked for.
  c.Post(path, b.headers(), "", "application/json");  // starts the registration
  std::vector<double> health, elig;
  // Health and eligibility alternate, so both meet the same background load.
  for (int i = 0; i < 300; ++i) {
    auto t = Clock::now();
    c.Get("/api/health");
    health.push_back(ms(Clock::now() - t));
    t = Clock::now();
    c.Post(path, b.headers(), "", "application/json");
    elig.push_back(ms(Clock::now() - t));
  }
  double h = p99(health), e = p99(elig);
  std::printf(
      "eligibility answer during a registration: p99 %.2f ms vs GET /api/health p99 %.2f ms: %.2fx (target <= 2x)\n", e,
      h, e / h);
}

}  // namespace

int main() {
  if (sodium_init() < 0) return 1;
  fs::path dir = fs::temp_directory_path() / ("orv-edit-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Each benchmark stops its own service before it returns, so no service is still using the
  // directory when it is removed.
  edit_round_trip(dir);
  eligibility_latency(dir);
  fs::remove_all(dir);
  return 0;
}
