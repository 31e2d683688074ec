// Generation runs: image jobs and clip renders, from "queued" to their
// result or their failure. Each run's state lives in the database, so a
// restarted service picks up every unfinished run where it stopped.
//
// Waiting (the provider's queue and progress) happens on one timer thread;
// painting runs on the runner's own picture pool and encoding on the engine's
// clip pool, so any number of runs can wait while only a bounded number work.
// A failed run is refunded exactly once: its refund row carries the run's id
// and the ledger admits one refund per id.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/config.hpp"
#include "db/pool.hpp"
#include "events/hub.hpp"
#include "http/json.hpp"
#include "media/store.hpp"
#include "sim/clip.hpp"
#include "sim/painter.hpp"
#include "sim/workers.hpp"
#include "util/clock.hpp"

namespace orv::runs {

// Prompt words that act only when the service runs with rehearsal faults on.
inline constexpr const char* kFailWord = "rehearse-fail";  // the run fails after it started
inline constexpr const char* kLostWord = "rehearse-lost";  // the answer comes after the client gave up

// Realistic provider timings, scaled by the service's time scale.
inline constexpr std::chrono::milliseconds kJobQueued{1000};
inline constexpr std::chrono::milliseconds kJobPainting{3000};
inline constexpr std::chrono::milliseconds kRenderQueued{2000};
inline constexpr std::chrono::milliseconds kRenderStep{2500};   // per 10 % of progress
inline constexpr std::chrono::milliseconds kLostReply{310000};  // past the client's 300 s limit

class Runner {
 public:
  Runner(const Config& config, Clock& clock, db::Pool& db, events::Hub& hub, sim::WorkerPool& clips);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Takes up a committed run from its stored status.
  void start_job(const std::string& id);
  void start_render(const std::string& id);
  // Ends the asset's clearance registration when it is due, with its notice.
  void watch_registration(const std::string& asset_id, std::chrono::milliseconds in);
  // Takes up every unfinished run in the database (at start).
  void resume();
  // Stops taking steps; runs stay as stored and resume at the next start.
  // Waits for the work in hand to finish.
  void stop();

  // Holds a lost-reply request's answer past the client's limit (or until
  // the service stops).
  void hold_answer();

 private:
  using Step = std::function<void()>;
  void after(std::chrono::milliseconds delay, Step step);
  // Runs `work` on `pool`, counted so stop() can wait for it.
  void on(sim::WorkerPool& pool, Step work);
  void timer_loop();
  std::chrono::milliseconds scaled(std::chrono::milliseconds realistic) const;

  void job_running(const std::string& id);
  void job_paint(const std::string& id);
  void job_fail(const std::string& id, const std::string& error);
  struct StoredPicture {
    std::string file, thumb;
  };
  // Files the job's pictures as assets and marks it done (in the caller's
  // transaction).
  void land_pictures(db::Connection& db, const media::Store& store, const std::string& id, const std::string& org,
                     const std::string& project_id, const std::string& entity, const std::string& category,
                     const Json& req, const std::vector<StoredPicture>& files, sim::Size size, const std::string& by,
                     const std::optional<std::string>& created_by);
  // A brush edit's picture: the original with the marked region repainted
  // (`size` receives the original's size).
  StoredPicture paint_edit(const media::Store& store, const Json& edit, sim::PaintSpec spec, const std::string& model,
                           sim::Size& size);
  static void drop_file(const media::Store& store, const std::string& file);
  void land_clip(db::Connection& db, const media::Store& store, const std::string& id, const std::string& org,
                 const std::string& project_id, const sim::ClipFiles& files);
  void render_rendering(const std::string& id);
  void render_step(const std::string& id);
  void render_encode(const std::string& id);
  void render_fail(const std::string& id, const std::string& error);
  // The failure a rehearsal asks for, or empty.
  std::string rehearsed_failure(const std::string& prompt);

  const Config& config_;
  Clock& clock_;
  db::Pool& db_;
  events::Hub& hub_;
  sim::WorkerPool& clips_;
  sim::WorkerPool pictures_;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<std::chrono::steady_clock::time_point, Step> timers_;
  size_t in_hand_ = 0;  // steps handed to a pool and not finished
  bool stopping_ = false;
  std::thread timer_;
};

}  // namespace orv::runs
