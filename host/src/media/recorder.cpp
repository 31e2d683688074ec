/*
 * Takes recordings from opening to a finished WebM file. `frame` checks each picture and puts it
 * in its session's queue; the session's own feeder thread takes it out, places it on the timeline
 * and pushes the result to the encoder. `close` lets that thread drain the queue before it
 * finishes the file, and `takeFile` hands the file over. `mu_` guards the session map and each
 * session's phase. Sessions are shared pointers, so a call in progress keeps its session, and the
 * folder that goes with it, until it returns.
 */
#include "media/recorder.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "media/encoder.h"
#include "media/frame_queue.h"
#include "media/jpeg_probe.h"
#include "media/timeline.h"

namespace orv::media {

namespace fs = std::filesystem;

namespace {

constexpr int kMinSide = 16;
constexpr int kMaxSide = 1920;

std::string newId() {
  unsigned char raw[16];
  randombytes_buf(raw, sizeof raw);
  char hex[sizeof raw * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return hex;
}

bool goodSide(double v) {
  // The finite and range tests come before the cast to int, which is undefined for values that do
  // not fit. 16 and 1920 pass, 17 and 18.5 do not.
  return std::isfinite(v) && v == std::floor(v) && v >= kMinSide && v <= kMaxSide && static_cast<int>(v) % 2 == 0;
}

void removeFolder(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

// Phases only move forward. A close that fails removes the session instead of setting a phase.
enum class Phase { Open, Closing, Finished };

// One recording's folder, queue, encoder and feeder thread. `dir` must stay declared before
// `queue` and `encoder`, which are built from it. The destructor ends the feeder before it removes
// the folder and before the members go away.
struct Recorder::Session {
  Session(std::string i, int w, int h, fs::path d, std::size_t memoryLimit)
      : id(std::move(i)),
        width(w),
        height(h),
        dir(std::move(d)),
        queue(dir / "spill", memoryLimit),
        encoder(w, h, dir / "take.webm") {}
  ~Session() {
    stopNow();
    removeFolder(dir);
  }

  // Takes frames from the queue, places them on the timeline and feeds the encoder.
  void feed() {
    std::vector<Placed> placed;
    auto send = [&]() {
      for (const Placed& p : placed) {
        if (Status s = encoder.push(*p.frame, p.index); !s) {
          feedError = s.error;
          // Makes the queue refuse further frames, as nothing will take them out once this thread
          // returns.
          queue.abort();
          return false;
        }
        ++framesOut;
      }
      placed.clear();
      return true;
    };
    while (auto f = queue.pop()) {
      // `frame` has checked the picture already, but a spilled one may have come back empty from
      // disk.
      auto size = jpegSize(reinterpret_cast<const unsigned char*>(f->bytes->data()), f->bytes->size());
      if (!size) {
        ++skipped;
        continue;
      }
      if (!timeline.add(f->stampMs, f->bytes, placed)) ++skipped;
      if (!send()) return;
    }
    // `pop` answers nothing both when the queue is drained and when it is aborted; only a drained
    // one gets its timeline completed.
    if (aborted) return;
    timeline.finish(placed);
    send();
  }

  void stopNow() {
    // The order matters. The flag is set first so that a feeder woken by the queue's abort sees
    // it. The queue and the encoder are then both released, because the feeder may be waiting in
    // either, and a join before that could hang.
    aborted = true;
    queue.abort();
    encoder.stop();
    joinFeeder();
  }

  // Closing and aborting may both wait for the feeder (an abort while a
  // close drains): only one of them joins it.
  void joinFeeder() {
    // A second caller waits here until the first has joined, then finds nothing left to join.
    std::lock_guard lock(joinMu);
    if (feeder.joinable()) feeder.join();
  }

  const std::string id;
  const int width;
  const int height;
  const fs::path dir;
  FrameQueue queue;
  Encoder encoder;
  Timeline timeline;  // the feeder's alone
  std::thread feeder;
  std::mutex joinMu;
  std::atomic<bool> aborted{false};
  std::atomic<std::int64_t> framesOut{0};
  std::atomic<std::int64_t> skipped{0};
  std::string feedError;      // written by the feeder before it ends
  Phase phase = Phase::Open;  // under the recorder's lock
};

Recorder::Recorder(RecorderSettings settings) : settings_(std::move(settings)) {
  if (sodium_init() < 0) settings_.tempRoot.clear();  // no ids can be made: opening fails
  // GStreamer's first start on a machine scans every plugin (seconds); doing
  // it now keeps that wait away from the first recording's start.
  intake_.post([] { (void)initGStreamer(); });
}

Recorder::~Recorder() {
  // Intake jobs use `this`. One that outlasts the two seconds is still joined by the pool's
  // destructor, which runs before the other members go, since `intake_` is declared last.
  intake_.stop();
  intake_.join(std::chrono::milliseconds(2000));
  abortAll();
}

bool Recorder::submitFrame(std::string id, double stampMs, std::string body, std::function<void(FrameAnswer)> done) {
  // When the post is refused, or the job is dropped by a stop before it starts, `done` is never
  // called.
  return intake_.post([this, id = std::move(id), stampMs, body = std::move(body), done = std::move(done)]() mutable {
    done(frame(id, stampMs, std::move(body)));
  });
}

bool Recorder::onIntake(std::function<void()> work) { return intake_.post(std::move(work)); }

void Recorder::pageGone() {
  // Held by a shared pointer because a `std::function` must be copyable, and so that the sessions
  // are destroyed, and thereby stopped, even if the job never runs.
  auto all = std::make_shared<std::map<std::string, std::shared_ptr<Session>>>();
  {
    std::lock_guard lock(mu_);
    all->swap(sessions_);
  }
  if (all->empty()) return;
  // When the intake thread is ending, the sessions stop here as they go.
  intake_.post([all] {
    for (auto& [id, s] : *all) s->stopNow();
  });
}

Result<std::string> Recorder::open(double width, double height, double fps) {
  if (!goodSide(width) || !goodSide(height)) {
    return fail("width and height must be even whole numbers from 16 to 1920");
  }
  if (fps != kFps) return fail("recordings run at 30 frames per second");
  if (settings_.tempRoot.empty()) return fail("the recorder is not available");
  // Held until the new session is in the map, so two calls cannot both find no open recording.
  // Finished recordings waiting to be read back do not block a new one.
  std::lock_guard lock(mu_);
  for (const auto& [id, s] : sessions_) {
    if (s->phase != Phase::Finished) return fail("a recording is already open");
  }
  std::string id = newId();
  fs::path dir = settings_.tempRoot / id;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("could not make the recording's temporary folder: " + ec.message());
  auto s = std::make_shared<Session>(id, static_cast<int>(width), static_cast<int>(height), dir, settings_.memoryLimit);
  // The session owns the folder by now, so this return also removes it.
  if (Status st = s->encoder.start(); !st) return st.failure();
  // The feeder gets a plain pointer: a shared one could make it the last owner, and the destructor
  // would then try to join its own thread.
  s->feeder = std::thread([raw = s.get()] { raw->feed(); });
  sessions_.emplace(id, std::move(s));
  return id;
}

std::shared_ptr<Recorder::Session> Recorder::find(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<Recorder::Session> Recorder::remove(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  auto s = std::move(it->second);
  sessions_.erase(it);
  // Returned, not destroyed here, because the destructor waits for the feeder and should not do so
  // under `mu_`.
  return s;
}

bool Recorder::isOpen(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  return it != sessions_.end() && it->second->phase == Phase::Open;
}

std::optional<QueueFigures> Recorder::queueFigures(const std::string& id) const {
  auto s = find(id);
  if (!s) return std::nullopt;
  return s->queue.figures();
}

FrameAnswer Recorder::frame(const std::string& id, double stampMs, std::string body) {
  auto s = find(id);
  // A close may still begin right after this check; the closed queue then refuses the frame, which
  // gives 409. Refusals with 404 or 409 are not counted as skipped.
  if (!s || !isOpen(id)) return {404, "no open recording with this id"};
  if (body.size() > settings_.bodyLimit) {
    ++s->skipped;
    return {413, "the frame is larger than the limit"};
  }
  auto size = jpegSize(reinterpret_cast<const unsigned char*>(body.data()), body.size());
  if (!size || size->width != s->width || size->height != s->height) {
    ++s->skipped;
    return {415, "the frame is not a JPEG of the recording's size"};
  }
  if (!std::isfinite(stampMs) || stampMs < 0) {
    ++s->skipped;
    return {400, "the frame's stamp is not a time"};
  }
  if (Status st = s->queue.push(stampMs, std::move(body)); !st) return {409, st.error};
  return {};
}

Result<Take> Recorder::close(const std::string& id) {
  std::shared_ptr<Session> s;
  {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end() || it->second->phase != Phase::Open) return fail("no open recording with this id");
    s = it->second;
    // Set before the lock is released, so a second close and new frames are refused during the
    // drain. The waiting below runs without `mu_`, which lets `abort` cut it short.
    s->phase = Phase::Closing;
  }
  s->queue.close();
  s->joinFeeder();
  auto failWith = [&](std::string text) -> Result<Take> {
    remove(id);  // the session's folder goes with it
    return fail(std::move(text));
  };
  // Readable without a lock because the feeder has been joined.
  if (!s->feedError.empty()) return failWith(s->feedError);
  if (s->aborted) return failWith("the recording was aborted");
  if (s->framesOut == 0) {
    s->encoder.stop();
    return failWith("the recording has no frame to keep");
  }
  if (Status st = s->encoder.finish(settings_.finishStall); !st) return failWith(st.error);
  Take take;
  std::error_code ec;
  take.bytes = static_cast<std::int64_t>(fs::file_size(s->dir / "take.webm", ec));
  if (ec) return failWith("the recording's file is missing");
  take.frames = s->framesOut;
  // 45 frames give 1.5 seconds at 30 a second.
  take.duration = static_cast<double>(take.frames) / kFps;
  take.skipped = s->skipped;
  removeFolder(s->dir / "spill");
  std::lock_guard lock(mu_);
  s->phase = Phase::Finished;
  return take;
}

Status Recorder::abort(const std::string& id) {
  // Removed first, so new calls no longer find the id while this one waits for the feeder.
  auto s = remove(id);
  if (!s) return fail("no recording with this id");
  s->stopNow();
  return {};
}

void Recorder::abortAll() {
  std::map<std::string, std::shared_ptr<Session>> all;
  {
    std::lock_guard lock(mu_);
    all.swap(sessions_);
  }
  for (auto& [id, s] : all) s->stopNow();
}

Result<int> Recorder::takeFile(const std::string& id) {
  std::shared_ptr<Session> s;
  {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end() || it->second->phase != Phase::Finished) {
      return fail("no finished recording with this id");
    }
    // Forgotten before the file is opened, so a failed open cannot be tried again. On success the
    // caller owns the descriptor and must close it.
    s = std::move(it->second);
    sessions_.erase(it);
  }
  int fd = ::open((s->dir / "take.webm").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("the recording's file is missing");
  return fd;  // the session's folder goes when `s` does
}

}  // namespace orv::media
