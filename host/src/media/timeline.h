// Places stamped frames on a constant 30-frames-per-second timeline.
//
// A frame stamped t seconds belongs to index round(t × 30). The timeline
// holds the newest frame back until a frame for a later index arrives, so a
// later frame for the same index replaces the earlier one; the indices in
// between repeat the held frame. The first frame also fills the indices
// before it, so index 0 is always the take's start. A frame whose index is
// below the held one (a stamp that went backwards) is skipped and counted.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orv::media {

constexpr int kFps = 30;

using FrameBytes = std::shared_ptr<const std::string>;

struct Placed {
  std::int64_t index;  // output frame number
  FrameBytes frame;    // the same bytes may be placed at several indices
};

class Timeline {
 public:
  // Index of a stamp in milliseconds.
  static std::int64_t indexOf(double stampMs);

  // Adds a frame; appends to `out` what can be emitted now. False when the
  // frame was skipped (its stamp lies before the held frame's index).
  bool add(double stampMs, FrameBytes frame, std::vector<Placed>& out);

  // Emits the held frame at its own index; the take ends there.
  void finish(std::vector<Placed>& out);

  bool empty() const { return !held_; }
  std::int64_t skipped() const { return skipped_; }

 private:
  FrameBytes held_;
  std::int64_t heldIndex_ = 0;
  std::int64_t next_ = 0;  // the first index not emitted yet
  std::int64_t skipped_ = 0;
};

}  // namespace orv::media
