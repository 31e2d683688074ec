// GET /api/events: a long-lived answer of "data: {json}\n\n" notices for the
// caller's organisation, with a keep-alive comment while nothing happens.
// A stream whose reader went away is noticed within about a second.
#include <chrono>

#include "api/areas.hpp"

namespace orv::api {

namespace {

Json events(http::Call& c) {
  const Identity& me = c.me();
  const Config& cfg = c.ctx.config;
  events::Hub& hub = c.ctx.hub;
  auto stream = hub.open(me.org_id, me.digest, cfg.max_streams);
  if (!stream) fail(503, "Too many open event streams — try again shortly");

  c.res.set_header("Cache-Control", "no-store");
  c.res.set_header("X-Accel-Buffering", "no");
  auto keepalive = cfg.keepalive;
  auto check = cfg.stream_check;
  auto last = std::chrono::steady_clock::now();
  bool first = true;
  c.res.set_chunked_content_provider(
      "text/event-stream",
      [stream, keepalive, check, last, first](size_t, httplib::DataSink& sink) mutable {
        std::string out;
        if (first) {
          // Written at once, so a reader knows it is subscribed.
          out = ": connected\n\n";
          first = false;
        } else {
          bool ended = false;
          out = events::Hub::take(*stream, check, ended);
          if (ended) return false;
          if (out.empty() && std::chrono::steady_clock::now() - last >= keepalive) out = ": keep-alive\n\n";
        }
        if (!out.empty()) {
          if (!sink.write(out.data(), out.size())) return false;
          last = std::chrono::steady_clock::now();
        }
        return sink.is_writable();
      },
      [&hub, stream](bool) { hub.close(stream); });
  c.answered = true;
  return nullptr;
}

}  // namespace

void add_events(http::Router& r) { r.get("/api/events", {.access = http::Access::Member}, events); }

}  // namespace orv::api
