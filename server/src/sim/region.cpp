#include "sim/region.hpp"

#include <algorithm>
#include <cmath>

namespace orv::sim {

namespace {

// Squared distance between two RGB triples.
int dist2(const uint8_t* a, const int* b) {
  int d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

// One horizontal then one vertical running-sum pass of a box of 2r+1 over
// the rows and columns of `box` (x0, y0, x1, y1, half-open); the vertical
// pass walks rows, keeping one running sum per column, so it reads memory in
// order.
void box_blur(std::vector<float>& a, int w, int h, int r, const int box[4]) {
  if (r <= 0) return;
  const int x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
  const float norm = 1.0f / static_cast<float>(2 * r + 1);
  std::vector<float> row(static_cast<size_t>(w));
  for (int y = y0; y < y1; ++y) {
    float* src = a.data() + static_cast<size_t>(y) * w;
    float sum = 0;
    for (int x = x0 - r; x <= x0 + r; ++x) sum += src[std::clamp(x, 0, w - 1)];
    for (int x = x0; x < x1; ++x) {
      row[x] = sum * norm;
      sum += src[std::min(x + r + 1, w - 1)] - src[std::max(x - r, 0)];
    }
    std::copy(row.begin() + x0, row.begin() + x1, src + x0);
  }
  std::vector<float> sums(static_cast<size_t>(w), 0.0f);
  std::vector<float> out(static_cast<size_t>(x1 - x0) * (y1 - y0));
  auto at = [&](int x, int y) { return a[static_cast<size_t>(std::clamp(y, 0, h - 1)) * w + x]; };
  for (int y = y0 - r; y <= y0 + r; ++y)
    for (int x = x0; x < x1; ++x) sums[x] += at(x, y);
  for (int y = y0; y < y1; ++y) {
    float* dst = out.data() + static_cast<size_t>(y - y0) * (x1 - x0);
    for (int x = x0; x < x1; ++x) {
      dst[x - x0] = sums[x] * norm;
      sums[x] += at(x, y + r + 1) - at(x, y - r);
    }
  }
  for (int y = y0; y < y1; ++y)
    std::copy(out.begin() + static_cast<ptrdiff_t>(y - y0) * (x1 - x0),
              out.begin() + static_cast<ptrdiff_t>(y - y0 + 1) * (x1 - x0), a.data() + static_cast<size_t>(y) * w + x0);
}

}  // namespace

Coverage painted_region(const Image& original, const Image& marked) {
  // The original at the marked size; a marked picture larger than the
  // original (never sent by the app) is compared the other way round.
  const Image base = downscale(original, marked.size());
  const Image probe = base.size() == marked.size() ? marked : downscale(marked, base.size());
  Coverage out{base.w, base.h, std::vector<float>(static_cast<size_t>(base.w) * base.h, 0.0f)};
  // A floor against compression noise: a pixel must differ from the
  // original by more than JPEG rounding before it counts as painted.
  constexpr int kNoise = 18 * 18;
  constexpr int kInk = kInkPercent, kKeep = 100 - kInk;
  for (int y = 0; y < base.h; ++y) {
    const uint8_t* o = base.row(y);
    const uint8_t* m = probe.row(y);
    for (int x = 0; x < base.w; ++x, o += 3, m += 3) {
      int orig[3], inked[3];
      for (int c = 0; c < 3; ++c) {
        orig[c] = o[c];
        inked[c] = (o[c] * kKeep + kInkRgb[c] * kInk + 50) / 100;
      }
      const int to_orig = dist2(m, orig);
      if (to_orig > kNoise && dist2(m, inked) < to_orig) out.a[static_cast<size_t>(y) * base.w + x] = 1.0f;
    }
  }
  return out;
}

Coverage feathered(const Coverage& region, Size to, int radius) {
  Coverage out{to.w, to.h, std::vector<float>(static_cast<size_t>(to.w) * to.h, 0.0f)};
  if (region.w == 0 || region.h == 0) return out;
  // Only the painted area's bounds (grown by the scale and the blur) can change.
  int bx0 = region.w, by0 = region.h, bx1 = -1, by1 = -1;
  for (int y = 0; y < region.h; ++y)
    for (int x = 0; x < region.w; ++x)
      if (region.at(x, y) > 0) {
        bx0 = std::min(bx0, x);
        bx1 = std::max(bx1, x);
        by0 = std::min(by0, y);
        by1 = std::max(by1, y);
      }
  if (bx1 < 0) return out;
  const double sx = static_cast<double>(region.w) / to.w, sy = static_cast<double>(region.h) / to.h;
  const int grow = 2 * radius + 2 + static_cast<int>(std::ceil(std::max(1 / sx, 1 / sy)));
  const int box[4] = {std::max(0, static_cast<int>(bx0 / sx) - grow), std::max(0, static_cast<int>(by0 / sy) - grow),
                      std::min(to.w, static_cast<int>((bx1 + 1) / sx) + grow + 1),
                      std::min(to.h, static_cast<int>((by1 + 1) / sy) + grow + 1)};
  for (int y = box[1]; y < box[3]; ++y) {
    double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, region.h - 1.0);
    int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, region.h - 1);
    float ty = static_cast<float>(fy - y0);
    for (int x = box[0]; x < box[2]; ++x) {
      double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, region.w - 1.0);
      int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, region.w - 1);
      float tx = static_cast<float>(fx - x0);
      float top = region.at(x0, y0) * (1 - tx) + region.at(x1, y0) * tx;
      float bottom = region.at(x0, y1) * (1 - tx) + region.at(x1, y1) * tx;
      out.a[static_cast<size_t>(y) * to.w + x] = top * (1 - ty) + bottom * ty;
    }
  }
  box_blur(out.a, to.w, to.h, radius, box);
  box_blur(out.a, to.w, to.h, radius, box);
  return out;
}

Image repaint_region(const Image& original, const Image& marked, PaintSpec spec) {
  spec.size = original.size();
  const Coverage found = painted_region(original, marked);
  const int radius = std::max(2, std::max(original.w, original.h) / 400);
  const Coverage cover = feathered(found, original.size(), radius);
  const Image fresh = paint(spec);
  Image out = original;
  for (int y = 0; y < out.h; ++y) {
    uint8_t* dst = out.row(y);
    const uint8_t* src = fresh.row(y);
    for (int x = 0; x < out.w; ++x) {
      const float a = cover.at(x, y);
      if (a <= 0.0f) continue;
      for (int c = 0; c < 3; ++c) {
        const int i = x * 3 + c;
        dst[i] =
            static_cast<uint8_t>(std::lrintf(static_cast<float>(dst[i]) + static_cast<float>(src[i] - dst[i]) * a));
      }
    }
  }
  return out;
}

}  // namespace orv::sim
