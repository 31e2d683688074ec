/*
 * Fans notices out to open event streams: publish queues the framed text on matching streams, and
 * a reader drains its own queue with take. The hub's mutex_ guards the list and shut_, each
 * stream's mutex guards its queue, and code needing both takes mutex_ first. Ending a stream only
 * marks it and wakes its reader; it stays listed until close removes it.
 */
#include "events/hub.hpp"

#include <algorithm>

namespace orv::events {

std::shared_ptr<Hub::Stream> Hub::open(const std::string& org_id, const std::string& session, const Limits& limits,
                                       Refusal& why) {
  std::lock_guard lock(mutex_);
  why = Refusal::None;
  size_t of_org = 0, of_session = 0;
  for (const auto& s : streams_) {
    // Reading closed under mutex_ alone is enough, because both callers of end hold mutex_ while
    // it is set.
    if (s->closed) continue;  // ended, its reader is on its way out
    of_org += s->org_id == org_id;
    of_session += s->session == session;
  }
  if (of_session >= limits.per_session) why = Refusal::Session;
  else if (of_org >= limits.per_org) why = Refusal::Organisation;
  else if (shut_ || streams_.size() >= limits.total) why = Refusal::Busy;
  if (why != Refusal::None) return nullptr;
  auto stream = std::make_shared<Stream>();
  stream->org_id = org_id;
  stream->session = session;
  streams_.push_back(stream);
  return stream;
}

void Hub::close(const std::shared_ptr<Stream>& stream) {
  std::lock_guard lock(mutex_);
  streams_.remove(stream);
}

void Hub::end(Stream& stream) {
  {
    // Setting closed under the stream's mutex keeps a reader from missing the wake-up between
    // testing the condition and going to sleep.
    std::lock_guard lock(stream.mutex);
    stream.closed = true;
  }
  stream.cv.notify_all();
}

void Hub::publish(const std::string& org_id, const Json& notice) {
  // Invalid UTF-8 is replaced, since dump would otherwise throw.
  std::string framed = "data: " + notice.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
  std::lock_guard lock(mutex_);
  for (auto& s : streams_) {
    if (s->org_id != org_id) continue;
    {
      std::lock_guard slock(s->mutex);
      // A reader that stopped reading cannot grow without bound: keep the newest.
      if (s->pending.size() >= 1000) s->pending.pop_front();
      s->pending.push_back(framed);
    }
    s->cv.notify_one();
  }
}

void Hub::end_sessions(const std::vector<std::string>& sessions) {
  if (sessions.empty()) return;
  std::lock_guard lock(mutex_);
  for (auto& s : streams_)
    if (std::find(sessions.begin(), sessions.end(), s->session) != sessions.end()) end(*s);
}

void Hub::shut() {
  std::lock_guard lock(mutex_);
  shut_ = true;
  for (auto& s : streams_) end(*s);
}

std::string Hub::take(Stream& stream, std::chrono::milliseconds wait, bool& ended) {
  std::unique_lock lock(stream.mutex);
  stream.cv.wait_for(lock, wait, [&] { return stream.closed || !stream.pending.empty(); });
  // A stream can be ended and still yield its last messages here.
  ended = stream.closed;
  std::string out;
  while (!stream.pending.empty()) {
    out += stream.pending.front();
    stream.pending.pop_front();
  }
  return out;
}

size_t Hub::count(const std::string& org_id) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(
      std::count_if(streams_.begin(), streams_.end(), [&](const auto& s) { return s->org_id == org_id; }));
}

size_t Hub::count() const {
  std::lock_guard lock(mutex_);
  return streams_.size();
}

}  // namespace orv::events
