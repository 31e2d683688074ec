// Settings of one service instance, from the command line or a test.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/passwords.hpp"

namespace orv {

struct Config {
  std::string host = "127.0.0.1";
  // Names the Host header may carry besides the loopback names (or the bound
  // address when it is not loopback).
  std::vector<std::string> host_names;
  int port = 8787;  // 0 = an ephemeral port
  std::string data_dir = "orvane-data";
  bool demo = false;
  double fx_rate = 33.025;  // THB per USD, the fixed stand-in rate
  std::string latest = ORV_VERSION;
  std::optional<int64_t> min_build;  // stored as a setting when given
  PasswordCost password_cost = PasswordCost::Standard;
  // Rehearsal time scale for every simulated delay: 1 = realistic, 0 = as
  // fast as the work allows.
  double time_scale = 1.0;
  std::string clip_format = "mp4";  // "mp4" (H.264 + AAC) or "webm" (VP9 + Opus)
  size_t clip_workers = 1;          // clips encoded at once
  int large_assets = -1;            // --seed-large: pictures and clips of the large project
  int large_clips = 0;
  // The origin absolute links (invites, reset links, checkout pages, update
  // bundles) start with; empty = the service's own listening origin (for
  // update bundles, the origin the caller reached).
  std::string public_origin;
  // "checkout": a purchase is paid on the stand-in's checkout page;
  // "instant": the first confirmation settles it.
  std::string payment_mode = "checkout";

  // Uploads carry clips as Base64 JSON, so the transport admits large bodies;
  // each route sets its own, much smaller, limit.
  size_t max_body = 160u << 20;
  // Worker threads grow on demand up to this; event streams may hold at most
  // max_streams of them, so other requests always find a thread.
  size_t max_threads = 512;
  size_t max_streams = 448;
  // One organisation holds at most this many of them, so a busy one cannot
  // shut the others out; one session (a window) needs one, a few allow for
  // reconnects.
  size_t max_streams_per_org = 64;
  size_t max_streams_per_session = 3;
  size_t db_connections = 32;
  // An open connection waits this long for its next request, then has
  // `request_deadline` to deliver the whole request head.
  std::chrono::seconds connection_idle{10};
  std::chrono::milliseconds request_deadline{10000};
  size_t max_connections_per_address = 256;
  std::chrono::milliseconds guard_interval{500};
  std::chrono::milliseconds keepalive{15000};
  std::chrono::milliseconds stream_check{1000};  // how often a quiet stream checks its peer
  // Rehearsal faults for tests and demonstrations: the failing and lost-reply
  // prompt words and the failure rate act only when this is on.
  bool rehearse_faults = false;
  double fault_rate = 0;       // share of runs that fail after starting (0..1)
  size_t picture_workers = 1;  // pictures painted at once
  double log_burst = 60;       // POST /api/log lines per caller at once
  double log_per_second = 1;   // and refilled per second
};

}  // namespace orv
