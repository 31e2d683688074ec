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
  events::Hub::Refusal why;
  auto stream =
      hub.open(me.org_id, me.digest, {cfg.max_streams, cfg.max_streams_per_org, cfg.max_streams_per_session}, why);
  if (why == events::Hub::Refusal::Session) fail(429, "This sign-in already has its live updates open");
  if (why == events::Hub::Refusal::Organisation)
    fail(429, "Your organisation has too many live-update connections open — close a window");
  if (!stream) fail(503, "Too many open event streams — try again shortly");

  c.res.set_header("Cache-Control", "no-store");
  c.res.set_header("X-Accel-Buffering", "no");
  auto keepalive = cfg.keepalive;
  auto check = cfg.stream_check;
  auto last = std::chrono::steady_clock::now();
  bool first = true;
  // The stream ends with its session: a reader cannot outlive its sign-in.
  Clock* clock = &c.ctx.clock;
  int64_t expires = me.expires_ms;
  c.res.set_chunked_content_provider(
      "text/event-stream",
      [stream, keepalive, check, last, first, clock, expires](size_t, httplib::DataSink& sink) mutable {
        if (clock->now_ms() >= expires) return false;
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
