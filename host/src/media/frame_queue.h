// The frames a recording has accepted and the encoder has not taken yet.
//
// At most `memoryLimit` bytes of frames are held in memory; a frame that
// would pass the limit is written to a file in the spill folder and read
// back (and removed) when its turn comes. Frames leave in the order they
// came and are never dropped, except by `abort`.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"
#include "media/timeline.h"

namespace orv::media {

struct QueuedFrame {
  double stampMs = 0;
  FrameBytes bytes;
};

struct QueueFigures {
  std::size_t memoryBytes = 0;      // held in memory now
  std::size_t peakMemoryBytes = 0;  // most ever held in memory
  std::int64_t spilled = 0;         // frames that went to the spill folder
};

class FrameQueue {
 public:
  FrameQueue(std::filesystem::path spillDir, std::size_t memoryLimit);
  ~FrameQueue();  // removes spilled files still waiting
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  // Fails only when the frame can be neither held nor spilled, or the queue is closed.
  Status push(double stampMs, std::string bytes);

  // The next frame; waits for one. Nothing once the queue is closed and empty, or aborted.
  std::optional<QueuedFrame> pop();

  void close();  // no more frames; pop drains what is left
  void abort();  // drops every frame (and its spill file); pop answers nothing

  QueueFigures figures() const;

 private:
  struct Entry {
    double stampMs;
    FrameBytes bytes;             // in memory, or
    std::filesystem::path spill;  // in this file
  };
  void dropAll();

  std::filesystem::path dir_;
  std::size_t limit_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Entry> entries_;
  QueueFigures figures_;
  std::uint64_t nextSpill_ = 0;
  bool closed_ = false;
  bool aborted_ = false;
};

}  // namespace orv::media
