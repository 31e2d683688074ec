// Measures the stand-in service on loopback:
//  1. GET /api/me (signed in, several queries) against GET /api/health (no
//     sign-in, one query) over keep-alive connections: p50, p99 and ratio.
//  2. Notice latency: 50 open event streams; the time from sending a project
//     rename to each stream receiving its notice, against the rename
//     request's own round trip.
// usage: orvane-server-bench PORT LOGIN PASSWORD
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Nearest-rank percentile on a sorted copy; an empty input gives 0. Adding 0.5 before the cast
// rounds to the closest index: for 6,000 samples p99 is 0.99 * 5999 + 0.5 = 5939.51, so index
// 5939, and p100 is index 5999, the maximum.
double pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Returns the session token. When the answer holds a "choose" list instead, the same body is
// posted again with the first listed userId added, and the token comes from that second answer.
// Any other outcome throws, which main reports as exit code 1.
std::string sign_in(int port, const std::string& login, const std::string& password) {
  httplib::Client c("127.0.0.1", port);
  Json body = {{"login", login}, {"password", password}, {"remember", true}};
  auto r = c.Post("/api/login", body.dump(), "application/json");
  if (!r || r->status != 200) throw std::runtime_error("sign-in failed");
  Json a = Json::parse(r->body);
  if (a.contains("choose")) {
    body["userId"] = a["choose"][0]["userId"];
    r = c.Post("/api/login", body.dump(), "application/json");
    if (!r || r->status != 200) throw std::runtime_error("sign-in failed");
    a = Json::parse(r->body);
  }
  return a["token"];
}

// `threads` keep-alive connections, each sending `per_thread` GETs of `path`.
std::vector<double> hammer(int port, const std::string& path, const std::string& token, int threads, int per_thread) {
  // Each thread appends to its own inner vector, and the outer one gets its full size before any
  // thread starts, so no lock is needed and no element moves while in use.
  std::vector<std::vector<double>> all(static_cast<size_t>(threads));
  std::vector<std::thread> ts;
  for (int t = 0; t < threads; ++t) {
    ts.emplace_back([&, t] {
      // One client per thread, so each thread has a connection of its own and requests do not
      // queue behind each other.
      httplib::Client c("127.0.0.1", port);
      c.set_keep_alive(true);
      c.set_tcp_nodelay(true);
      httplib::Headers h;
      if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
      for (int i = 0; i < per_thread; ++i) {
        auto start = Clock::now();
        auto r = c.Get(path, h);
        if (!r || r->status != 200) throw std::runtime_error("request failed: " + path);
        // Recorded after the status check, so the samples hold successful requests only.
        all[static_cast<size_t>(t)].push_back(ms(Clock::now() - start));
      }
    });
  }
  // All threads must finish before their vectors are merged. The merged result is grouped by
  // thread, not by time, which is fine for percentiles.
  for (auto& t : ts) t.join();
  std::vector<double> out;
  for (auto& v : all) out.insert(out.end(), v.begin(), v.end());
  return out;
}

// One open event stream with its reader thread. The reader fills buf and arrivals under the mutex,
// and main takes the same mutex to look at arrivals. connected is atomic because main polls it
// without the lock.
struct StreamClient {
  httplib::Client client;
  std::thread thread;
  std::mutex mutex;
  std::vector<Clock::time_point> arrivals;  // one per notice
  std::atomic<bool> connected{false};
  std::string buf;
  // The long read timeout keeps a quiet stream open while the other streams are still being set
  // up.
  explicit StreamClient(int port) : client("127.0.0.1", port) { client.set_read_timeout(120, 0); }
};

}  // namespace

// Exit codes: 2 for wrong usage, 1 when a step throws in this thread, 0 once the figures are
// printed, whether or not the target was met.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: orvane-server-bench PORT LOGIN PASSWORD\n");
    return 2;
  }
  int port = std::stoi(argv[1]);
  try {
    std::string token = sign_in(port, argv[2], argv[3]);

    // 1. Request latency.
    hammer(port, "/api/health", "", 4, 200);  // warm-up
    // Warm-up results are thrown away, so first-use costs stay out of the measured runs below,
    // which take 4 * 1500 = 6,000 samples each.
    hammer(port, "/api/me", token, 4, 200);
    auto health = hammer(port, "/api/health", "", 4, 1500);
    auto me = hammer(port, "/api/me", token, 4, 1500);
    std::printf("GET /api/health   p50 %.3f ms  p99 %.3f ms  (%zu requests, 4 keep-alive connections)\n",
                pct(health, 50), pct(health, 99), health.size());
    std::printf("GET /api/me       p50 %.3f ms  p99 %.3f ms  (%zu requests, 4 keep-alive connections)\n", pct(me, 50),
                pct(me, 99), me.size());
    std::printf("ratio /api/me : /api/health  p50 %.2fx  p99 %.2fx\n", pct(me, 50) / pct(health, 50),
                pct(me, 99) / pct(health, 99));

    // 2. Notice latency at 50 open streams.
    httplib::Client api("127.0.0.1", port);
    api.set_keep_alive(true);
    api.set_tcp_nodelay(true);
    httplib::Headers auth{{"Authorization", "Bearer " + token}};
    // The project is made before the streams open, because arrivals are matched to renames by
    // position and a further notice would shift that count.
    auto created = api.Post("/api/projects", auth, R"({"name":"Bench"})", "application/json");
    if (!created || created->status != 200) throw std::runtime_error("cannot create a project");
    std::string pid = Json::parse(created->body)["id"];

    constexpr int kStreams = 50;
    // Held by pointer because a StreamClient has a mutex and an atomic and so cannot be moved; its
    // address also stays the same when the vector grows, which the reader threads rely on.
    std::vector<std::unique_ptr<StreamClient>> streams;
    for (int i = 0; i < kStreams; ++i) {
      auto s = std::make_unique<StreamClient>(port);
      StreamClient* sp = s.get();
      // One sign-in per stream, as one window each: a session holds only a few.
      httplib::Headers stream_auth{{"Authorization", "Bearer " + sign_in(port, argv[2], argv[3])}};
      // The raw pointer and the headers are captured by value, since s is moved away and
      // stream_auth ends with this loop pass. Get blocks for as long as the stream is open, hence
      // a thread for each.
      sp->thread = std::thread([sp, auth = stream_auth] {
        sp->client.Get(
            "/api/events", auth, [](const httplib::Response& r) { return r.status == 200; },
            [sp](const char* d, size_t n) {
              // Stamped before taking the lock, so waiting for main to release it does not count
              // as latency.
              auto now = Clock::now();
              std::lock_guard lock(sp->mutex);
              sp->buf.append(d, n);
              size_t end;
              // A chunk may hold part of a message or several, and a blank line ends each one.
              // With "data: a", a blank line and "data: b" in the buffer, the first is taken out
              // and "data: b" waits for the next chunk.
              while ((end = sp->buf.find("\n\n")) != std::string::npos) {
                std::string msg = sp->buf.substr(0, end);
                sp->buf.erase(0, end + 2);
                // Only messages starting with "data: " count as notices. Any other complete
                // message shows that the stream is live and releases main's wait below.
                if (msg.rfind("data: ", 0) == 0) sp->arrivals.push_back(now);
                else sp->connected = true;
              }
              return true;
            });
      });
      streams.push_back(std::move(s));
    }
    // The first rename must not go out until every stream is listening, or a late one would miss
    // it.
    for (auto& s : streams)
      while (!s->connected) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    constexpr int kRounds = 200;
    std::vector<double> notice, round_trip;
    int lost = 0;
    for (int k = 0; k < kRounds; ++k) {
      Json body = {{"name", "Bench " + std::to_string(k)}};
      // Both figures start from this instant, so a notice can show a shorter time than the
      // rename's own round trip when it arrives before the reply.
      auto sent = Clock::now();
      auto r = api.Patch("/api/projects/" + pid, auth, body.dump(), "application/json");
      if (!r || r->status != 200) throw std::runtime_error("rename failed");
      round_trip.push_back(ms(Clock::now() - sent));
      // The 2 s limit starts after the reply and is shared by all streams of the round, not
      // granted to each in turn.
      auto until = Clock::now() + std::chrono::seconds(2);
      for (auto& s : streams) {
        for (;;) {
          {
            std::lock_guard lock(s->mutex);
            // Round k expects its notice at index k, so the stream must hold at least k + 1
            // arrivals.
            if (s->arrivals.size() > static_cast<size_t>(k)) {
              // Uses the time stamped by the reader, so neither the order in which streams are
              // checked nor the polling sleep adds to the latency.
              notice.push_back(ms(s->arrivals[static_cast<size_t>(k)] - sent));
              break;
            }
          }
          if (Clock::now() > until) {
            ++lost;
            std::lock_guard lock(s->mutex);
            // A lost notice adds no latency sample, but its slot is filled so that the next round,
            // which looks at index k + 1, is not satisfied one notice late.
            s->arrivals.resize(static_cast<size_t>(k) + 1, Clock::now());
            break;
          }
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      }
    }
    std::printf("notice latency, %d streams, %d renames: p50 %.3f ms  p99 %.3f ms  max %.3f ms  lost %d\n", kStreams,
                kRounds, pct(notice, 50), pct(notice, 99), pct(notice, 100), lost);
    std::printf("rename round trip (baseline):        p50 %.3f ms  p99 %.3f ms\n", pct(round_trip, 50),
                pct(round_trip, 99));
    std::printf("ratio notice : rename round trip  p50 %.2fx  p99 %.2fx  (target p99 <= 50 ms: %s)\n",
                pct(notice, 50) / pct(round_trip, 50), pct(notice, 99) / pct(round_trip, 99),
                pct(notice, 99) <= 50.0 ? "met" : "MISSED");

    // Stopping the client ends the blocking Get in its reader thread. Until then the join on the
    // next line would wait.
    for (auto& s : streams) s->client.stop();
    for (auto& s : streams) s->thread.join();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-server-bench: %s\n", e.what());
    return 1;
  }
}
