/*
 * Passes frames in order from one pushing thread to a consumer, through memory while they fit and
 * through spill files otherwise. `mu_` guards the entries, the flags and the figures, while frame
 * files are written and read with it released. An entry with null `bytes` is a spilled one, and
 * that is how `pop` and `dropAll` tell the two kinds apart.
 */
#include "media/frame_queue.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace orv::media {

namespace fs = std::filesystem;

FrameQueue::FrameQueue(fs::path spillDir, std::size_t memoryLimit) : dir_(std::move(spillDir)), limit_(memoryLimit) {}

FrameQueue::~FrameQueue() { abort(); }

Status FrameQueue::push(double stampMs, std::string bytes) {
  std::unique_lock lock(mu_);
  if (closed_ || aborted_) return fail("the recording takes no more frames");
  // Decided for each frame by its size. With a limit of 100 and 80 held, a frame of 30 is spilled,
  // yet a following one of 15 still goes to memory; `entries_` keeps their order.
  if (figures_.memoryBytes + bytes.size() <= limit_) {
    figures_.memoryBytes += bytes.size();
    if (figures_.memoryBytes > figures_.peakMemoryBytes) figures_.peakMemoryBytes = figures_.memoryBytes;
    entries_.push_back({stampMs, std::make_shared<const std::string>(std::move(bytes)), {}});
    cv_.notify_one();
    return {};
  }
  // Only this thread pushes, so the file is written outside the lock and
  // the consumer keeps taking frames meanwhile.
  fs::path file = dir_ / ("frame-" + std::to_string(nextSpill_++) + ".jpg");
  lock.unlock();
  std::error_code ec;
  fs::create_directories(dir_, ec);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      fs::remove(file, ec);
      return fail("could not keep a frame in the temporary folder");
    }
  }
  lock.lock();
  // An `abort` during the write could not see this file, since it had no entry yet, so it is
  // removed here.
  if (aborted_) {
    fs::remove(file, ec);
    return fail("the recording takes no more frames");
  }
  ++figures_.spilled;
  entries_.push_back({stampMs, nullptr, file});
  cv_.notify_one();
  return {};
}

std::optional<QueuedFrame> FrameQueue::pop() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return aborted_ || closed_ || !entries_.empty(); });
  // After `close` the remaining entries are still handed out; after `abort` nothing is.
  if (aborted_ || entries_.empty()) return std::nullopt;
  Entry e = std::move(entries_.front());
  entries_.pop_front();
  if (e.bytes) {
    figures_.memoryBytes -= e.bytes->size();
    return QueuedFrame{e.stampMs, std::move(e.bytes)};
  }
  // The entry has already left the deque, so `abort` cannot delete its file during the read.
  lock.unlock();
  std::ifstream in(e.spill, std::ios::binary);
  auto data = std::make_shared<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::error_code ec;
  fs::remove(e.spill, ec);
  // An unreadable spill file reaches the encoder empty and is skipped there.
  return QueuedFrame{e.stampMs, std::move(data)};
}

void FrameQueue::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

void FrameQueue::abort() {
  std::lock_guard lock(mu_);
  aborted_ = true;
  dropAll();
  cv_.notify_all();
}

// The caller must hold `mu_`.
void FrameQueue::dropAll() {
  std::error_code ec;
  for (auto& e : entries_) {
    if (!e.bytes) fs::remove(e.spill, ec);
  }
  entries_.clear();
  figures_.memoryBytes = 0;
}

QueueFigures FrameQueue::figures() const {
  std::lock_guard lock(mu_);
  return figures_;
}

}  // namespace orv::media
