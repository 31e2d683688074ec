// Brush edit: find the region a person painted over a picture and repaint
// only that region. The marked picture is the original (possibly scaled
// down) with the strokes laid over it in a known tint at a known opacity;
// every pixel outside the region keeps the original's value exactly.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/image.hpp"
#include "sim/painter.hpp"

namespace orv::sim {

// The tint strokes are drawn in and the opacity they are blended at.
inline constexpr uint8_t kInkRgb[3] = {0xff, 0x3b, 0xbe};
inline constexpr int kInkPercent = 55;
inline constexpr double kInkAlpha = kInkPercent / 100.0;

// Coverage per pixel, 0 (untouched) to 1 (repainted), row-major.
struct Coverage {
  int w = 0;
  int h = 0;
  std::vector<float> a;
  float at(int x, int y) const { return a[static_cast<size_t>(y) * w + x]; }
};

// The painted pixels of `marked`: those nearer the original blended towards
// the ink than the original itself, compared at the marked picture's size
// (the original scaled to it). Answers 0 or 1 per pixel of `marked`.
Coverage painted_region(const Image& original, const Image& marked);

// The region scaled to `to` (bilinear) and feathered by a box blur of
// `radius` pixels run twice.
Coverage feathered(const Coverage& region, Size to, int radius);

// The original with the region repainted from `spec` (spec.size is taken
// from the original). Pixels with coverage 0 are the original's bytes.
Image repaint_region(const Image& original, const Image& marked, PaintSpec spec);

}  // namespace orv::sim
