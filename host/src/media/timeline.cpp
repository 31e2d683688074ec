/*
 * Fills the timeline in order: next_ carries the first open index from one add to the next, and
 * finish closes the take.
 */
#include "media/timeline.h"

#include <cmath>

namespace orv::media {

// Rounds to the nearest index, halves upward: 50 ms gives 1.5 and so index 2.
std::int64_t Timeline::indexOf(double stampMs) { return std::llround(stampMs * kFps / 1000.0); }

bool Timeline::add(double stampMs, FrameBytes frame, std::vector<Placed>& out) {
  if (!std::isfinite(stampMs) || stampMs < 0) {
    ++skipped_;
    return false;
  }
  std::int64_t index = indexOf(stampMs);
  if (!held_) {
    held_ = std::move(frame);
    heldIndex_ = index;
    return true;
  }
  if (index < heldIndex_) {
    ++skipped_;
    return false;
  }
  if (index > heldIndex_) {
    // The held frame covers everything up to the new frame's index.
    for (; next_ < index; ++next_) out.push_back({next_, held_});
  }
  held_ = std::move(frame);
  heldIndex_ = index;
  return true;
}

void Timeline::finish(std::vector<Placed>& out) {
  if (!held_) return;
  // The bound is inclusive because add stops short of the held frame's own index.
  for (; next_ <= heldIndex_; ++next_) out.push_back({next_, held_});
  held_.reset();
}

}  // namespace orv::media
