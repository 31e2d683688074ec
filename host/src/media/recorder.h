// Recordings of the page's canvas: the page opens one, posts JPEG frames
// with their stamps, closes it and reads the finished WebM back once.
//
// Each recording has a folder of its own under the temporary root (the
// finished file and any frames spilled from memory), removed when the file
// has been read back, on abort, and when the recorder ends. At most one
// recording is open at a time (the page has one canvas being recorded).
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/worker_pool.h"
#include "media/frame_queue.h"

namespace orv::media {

struct RecorderSettings {
  std::filesystem::path tempRoot;                 // the recordings' folders go below it
  std::size_t memoryLimit = 64u << 20;            // queued frames held in memory, per recording
  std::size_t bodyLimit = 8u << 20;               // largest frame accepted
  std::chrono::milliseconds finishStall{20'000};  // closing fails when the encoder makes no progress this long
};

struct Take {
  std::int64_t bytes = 0;
  double duration = 0;       // seconds: frames / 30
  std::int64_t frames = 0;   // frames in the file (repeats included)
  std::int64_t skipped = 0;  // frames refused or dropped as corrupt or out of order
};

// The answer to a posted frame: an HTTP status and, when refused, why.
struct FrameAnswer {
  int status = 202;
  std::string error;
};

class Recorder {
 public:
  explicit Recorder(RecorderSettings settings);
  ~Recorder();  // aborts every recording and removes its folder
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // A new recording's id (32 hex digits, not guessable).
  Result<std::string> open(double width, double height, double fps);
  // Accepts one frame stamped `stampMs` milliseconds into the take. Frames
  // of one recording come from one thread at a time (their order counts).
  FrameAnswer frame(const std::string& id, double stampMs, std::string body);
  // Runs `frame` on the recorder's one intake thread (frames keep the order
  // they were submitted in; spilling to disk stays off the caller's thread)
  // and hands its answer to `done` there. False when the recorder is ending.
  bool submitFrame(std::string id, double stampMs, std::string body, std::function<void(FrameAnswer)> done);
  // Runs `work` on the intake thread (reading a finished file back).
  bool onIntake(std::function<void()> work);
  // Drains the frames, finishes the file and describes it.
  Result<Take> close(const std::string& id);
  Status abort(const std::string& id);
  // Aborts open recordings and forgets finished ones, waiting for them to stop.
  void abortAll();
  // The same when the page goes away: forgets them at once and stops them
  // on the intake thread, so the caller (the UI thread) never waits.
  void pageGone();
  // Opens the finished file of a closed recording and forgets it: the folder
  // is removed at once, the open descriptor keeps the bytes readable.
  Result<int> takeFile(const std::string& id);

  bool isOpen(const std::string& id) const;
  // How a recording's queue has fared (nothing for an unknown id).
  std::optional<QueueFigures> queueFigures(const std::string& id) const;
  // Largest frame accepted.
  std::size_t bodyLimit() const { return settings_.bodyLimit; }

  struct Session;

 private:
  std::shared_ptr<Session> find(const std::string& id) const;
  std::shared_ptr<Session> remove(const std::string& id);

  RecorderSettings settings_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  WorkerPool intake_{1};
};

}  // namespace orv::media
