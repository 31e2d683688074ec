// Prompt assistant benchmark against an in-process service at time scale 0
// (the model's rehearsed delay removed): POST /api/assistant answer p50 with a
// 20-message conversation and two references, against GET /api/health p50,
// asked in turn on one connection. Target ≤ 5×. GET /api/me (sign-in check
// and a few reads, no work of its own) is printed beside it for scale.
// Prints figures and the ratio only; never fails on a slow result.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/service.hpp"
#include "db/library.hpp"
#include "db/sqlite.hpp"
#include "util/clock.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orv::Json;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts its own copy, so the caller's samples keep their order. With an even count it takes the
// upper of the two middle values: index 150 of 300. The vector must not be empty.
double p50(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("orv-assistant-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    orv::Config cfg;
    // Port 0 lets the system choose a free port, which svc.port() gives once bind() has run.
    cfg.port = 0;
    cfg.data_dir = (dir / "data").string();
    cfg.password_cost = orv::PasswordCost::Fast;
    cfg.time_scale = 0;
    orv::Service svc(cfg);
    svc.bind();
    std::thread thread([&] { svc.run(); });
    httplib::Client c("127.0.0.1", svc.port());
    c.set_keep_alive(true);
    // Turns off the delay that TCP may add to small writes, which would blur times this short.
    c.set_tcp_nodelay(true);
    // Polls until the service answers, for up to 200 tries with 10 ms between them, about 2 s of
    // waiting.
    for (int i = 0; i < 200 && !c.Get("/api/health"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Json reg = {{"orgName", "Bench"}, {"nick", "bench"}, {"email", "b@x.test"}, {"password", "bench-password-1"}};
    std::string token = Json::parse(c.Post("/api/register", reg.dump(), "application/json")->body)["token"];
    httplib::Headers h = {{"Authorization", "Bearer " + token}};
    std::string project =
        Json::parse(c.Post("/api/projects", h, R"({"name":"Bench"})", "application/json")->body)["id"];
    Json refs = Json::array();
    {
      auto conn = svc.context().db.acquire();
      // There is no WHERE, so the organisation registered above gets the credit; it keeps 300 paid
      // calls from running out.
      conn->exec("UPDATE orgs SET credit_satang = 1000000000000");
      for (const char* name : {"harbour", "lantern"}) {
        orv::db::NewAsset a;
        a.project_id = project;
        a.cat = "other";
        a.name = name;
        a.url = a.file = "/media/none.jpg";
        a.meta = {{"kind", "image"}, {"created", orv::iso_utc(0)}};
        // What add_asset returns goes straight into refs and later into the request as refIds.
        refs.push_back(orv::db::add_asset(*conn, a));
      }
    }
    Json messages = Json::array();
    messages.push_back({{"role", "assistant"}, {"content", "Still prompts. Describe the frame."}});
    // Together with the opening message this makes 20. Even i is the user, so i = 18, the last,
    // leaves a user message for the assistant to answer.
    for (int i = 0; i < 19; ++i) {
      messages.push_back({{"role", i % 2 ? "assistant" : "user"},
                          {"content", i % 2 ? "Wrote a still prompt for “a night market”."
                                            : "A night market under paper lanterns, steam rising from the stalls"}});
    }
    Json body = {{"projectId", project}, {"section", "stills"},  {"lang", "en"},
                 {"applyStyle", true},   {"messages", messages}, {"refIds", refs}};
    // Serialised once, outside the loop, so that building the JSON is not part of the measured
    // time.
    const std::string text = body.dump();
    std::vector<double> health, assist, me;
    // The three calls take turns within each round, so a slow spell on the machine touches all of
    // them alike.
    for (int i = 0; i < 300; ++i) {
      auto t = Clock::now();
      c.Get("/api/health");
      health.push_back(ms(Clock::now() - t));
      t = Clock::now();
      c.Get("/api/me", h);
      me.push_back(ms(Clock::now() - t));
      t = Clock::now();
      auto r = c.Post("/api/assistant", h, text, "application/json");
      // The sample is stored before the answer is checked, so even a failure in the first round
      // leaves p50 a value to work on.
      assist.push_back(ms(Clock::now() - t));
      if (!r || r->status != 200) {
        std::printf("assistant bench: request failed (%d)\n", r ? r->status : 0);
        break;
      }
    }
    double a = p50(assist), b = p50(health);
    std::printf(
        "assistant answer p50 %.3f ms, health p50 %.3f ms, ratio %.2fx (target <= 5x); GET /api/me p50 %.3f ms\n", a, b,
        a / b, p50(me));
    // stop() makes run() return, and the join has to finish before svc is destroyed at the end of
    // the block. The data directory is removed after that.
    svc.stop();
    thread.join();
  }
  fs::remove_all(dir);
  return 0;
}
