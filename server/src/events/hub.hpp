// Live notices: every open event stream subscribes with its organisation and
// session; a notice goes to every stream of its organisation.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/json.hpp"

namespace orv::events {

class Hub {
 public:
  struct Stream {
    std::string org_id;
    std::string session;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::string> pending;  // framed messages not yet written
    bool closed = false;
  };

  struct Limits {
    size_t total;        // streams open at once
    size_t per_org;      // of which one organisation may hold
    size_t per_session;  // and one session
  };
  enum class Refusal { None, Busy, Organisation, Session };

  // Answers null (and why) when a limit is reached or the hub is shut.
  std::shared_ptr<Stream> open(const std::string& org_id, const std::string& session, const Limits& limits,
                               Refusal& why);
  void close(const std::shared_ptr<Stream>& stream);

  // Frames the notice as "data: {json}\n\n" and queues it on every stream of
  // the organisation.
  void publish(const std::string& org_id, const Json& notice);

  // Ends the streams of these sessions (sign-out, ended sessions).
  void end_sessions(const std::vector<std::string>& sessions);
  // Ends every stream and refuses new ones (service shutdown).
  void shut();

  // Waits up to `wait` for messages; answers what is pending (empty when
  // nothing came) and whether the stream has been ended.
  static std::string take(Stream& stream, std::chrono::milliseconds wait, bool& ended);

  size_t count(const std::string& org_id) const;
  size_t count() const;

 private:
  static void end(Stream& stream);

  mutable std::mutex mutex_;
  std::list<std::shared_ptr<Stream>> streams_;
  bool shut_ = false;
};

}  // namespace orv::events
