/*
 * Paints simple RGB scenes from seeded random numbers and encodes them for storage. paint builds
 * one Rng from the seed, prompt and kind, lets palette draw colours from it, then passes the same
 * Rng on to the scene routine picked by kind. Because that generator is shared by reference,
 * adding or moving a draw shifts all the numbers after it and so changes existing pictures. Scenes
 * work from back to front through Canvas, which clips to the image, so shapes may run off the
 * edges. The frame-number code at the end is separate: its writer and reader agree only through
 * the block size both compute.
 */
#include "sim/painter.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace orv::sim {

namespace {

struct Rgb {
  int r, g, b;
};

// splitmix64: a small, fast generator with good spread from any seed.
struct Rng {
  // The whole state of the generator. Scenes take the Rng by reference because a copy would replay
  // numbers that were already used.
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, as many as a double holds exactly, so the result starts at 0 and stays
  // below 1.
  double unit() { return static_cast<double>(next() >> 11) / static_cast<double>(1ULL << 53); }
  double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
};

// Hue is in degrees, s and l run from 0 to 1. The strongest channel gets c, the middle one x, and
// m lifts all three to the wanted lightness. hsl(120, 1, 0.5) has c = 1, x = 0 and m = 0, which
// gives {0, 255, 0}.
Rgb hsl(double h, double s, double l) {
  // Callers pass sums such as hue - 20, which may fall outside the circle. The second fmod brings
  // negative values back: -20 becomes 340.
  h = std::fmod(std::fmod(h, 360.0) + 360.0, 360.0);
  double c = (1 - std::fabs(2 * l - 1)) * s;
  double x = c * (1 - std::fabs(std::fmod(h / 60.0, 2) - 1));
  double m = l - c / 2;
  double r = 0, g = 0, b = 0;
  if (h < 60) r = c, g = x;
  else if (h < 120) r = x, g = c;
  else if (h < 180) g = c, b = x;
  else if (h < 240) g = x, b = c;
  else if (h < 300) r = x, b = c;
  else r = c, b = x;
  auto ch = [&](double v) { return std::clamp(static_cast<int>(std::lround((v + m) * 255)), 0, 255); };
  return {ch(r), ch(g), ch(b)};
}

struct Palette {
  Rgb sky_top, sky_bottom, ground, subject, accent, light;
};

// Colour words and the hue they pull the palette to.
struct Word {
  std::string_view word;
  double hue;
};
constexpr std::array<Word, 16> kColourWords{{{"red", 2},
                                             {"crimson", 350},
                                             {"orange", 28},
                                             {"amber", 40},
                                             {"gold", 48},
                                             {"yellow", 56},
                                             {"green", 120},
                                             {"jade", 150},
                                             {"teal", 175},
                                             {"cyan", 188},
                                             {"blue", 218},
                                             {"navy", 228},
                                             {"purple", 275},
                                             {"violet", 265},
                                             {"pink", 330},
                                             {"magenta", 305}}};

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters for UTF-8 text: tolower is undefined for a negative char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Expects text already in lower case. Only the left edge is tested, so "night" also matches
// "nights" but not "midnight".
bool has_word(const std::string& text, std::string_view word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    bool start = at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1]));
    if (start) return true;
  }
  return false;
}

Palette palette(const std::string& prompt, Rng& rng) {
  std::string text = lower(prompt);
  double hue = rng.range(0, 360);
  // The first colour word the prompt names wins.
  size_t best = std::string::npos;
  // The earliest position in the prompt decides, not the table order. In "blue sky, red car", red
  // is tried first and found at 10, then blue at 0 replaces it.
  for (const Word& w : kColourWords) {
    for (size_t at = text.find(w.word); at != std::string::npos; at = text.find(w.word, at + 1)) {
      // A hit inside a longer word, like "red" in "hundred", is passed over and the search goes on
      // to the next occurrence.
      if (at != 0 && std::isalpha(static_cast<unsigned char>(text[at - 1]))) continue;
      // The jitter is drawn only when a word takes the lead, so the number of draws depends on the
      // prompt.
      if (at < best) best = at, hue = w.hue + rng.range(-6, 6);
      break;
    }
  }
  double light = 0.5;
  if (has_word(text, "night") || has_word(text, "dark") || has_word(text, "black")) light = 0.28;
  // Tested after the dark words, so a prompt with both, such as "white night", comes out bright at
  // 0.72.
  if (has_word(text, "white") || has_word(text, "snow") || has_word(text, "bright")) light = 0.72;
  double sat = best != std::string::npos ? 0.75 : rng.range(0.4, 0.7);
  Palette p;
  p.sky_top = hsl(hue, sat, light * 0.7);
  p.sky_bottom = hsl(hue + 15, sat * 0.8, std::min(0.9, light * 1.35));
  p.ground = hsl(hue - 20, sat * 0.6, light * 0.55);
  p.subject = hsl(hue + 5, std::min(1.0, sat * 1.2), light * 0.9);
  // About 150 degrees away from the main hue, so that the accent stands out against the rest of
  // the palette.
  p.accent = hsl(hue + 150 + rng.range(-20, 20), 0.6, 0.55);
  p.light = hsl(hue + 30, 0.5, 0.85);
  return p;
}

// Holds a reference to the image and owns nothing, so the image has to outlive it. Pixels are
// three bytes in the order r, g, b; right and bottom bounds are exclusive.
class Canvas {
 public:
  explicit Canvas(Image& img) : img_(img) {}
  int w() const { return img_.w; }
  int h() const { return img_.h; }

  void gradient(int y0, int y1, Rgb top, Rgb bottom) {
    // The rows are clipped before the ramp is computed, so the full colour change is spread over
    // the visible rows.
    y0 = std::clamp(y0, 0, h()), y1 = std::clamp(y1, 0, h());
    for (int y = y0; y < y1; ++y) {
      // t runs from 0 to 256 and reaches the bottom colour exactly on the last row: with 5 rows,
      // row 4 gives 4 * 256 / 4 = 256. A single row takes the top colour, which also avoids
      // dividing by zero.
      int t = y1 - y0 > 1 ? (y - y0) * 256 / (y1 - y0 - 1) : 0;
      Rgb c{top.r + (bottom.r - top.r) * t / 256, top.g + (bottom.g - top.g) * t / 256,
            top.b + (bottom.b - top.b) * t / 256};
      span(y, 0, w(), c);
    }
  }

  void span(int y, int x0, int x1, Rgb c) {
    if (y < 0 || y >= h()) return;
    // Clamping both ends keeps the pointer inside the row. A span wholly outside collapses to zero
    // width and writes nothing.
    x0 = std::clamp(x0, 0, w()), x1 = std::clamp(x1, 0, w());
    uint8_t* p = img_.row(y) + x0 * 3;
    for (int x = x0; x < x1; ++x, p += 3)
      p[0] = static_cast<uint8_t>(c.r), p[1] = static_cast<uint8_t>(c.g), p[2] = static_cast<uint8_t>(c.b);
  }

  // Blends `c` over the span at alpha a/256.
  void blend(int y, int x0, int x1, Rgb c, int a) {
    if (y < 0 || y >= h()) return;
    x0 = std::clamp(x0, 0, w()), x1 = std::clamp(x1, 0, w());
    uint8_t* p = img_.row(y) + x0 * 3;
    for (int x = x0; x < x1; ++x, p += 3) {
      // With a from 0 to 256 the result stays between the old and the new value, so it fits a
      // byte: 100 towards 200 at a = 128 gives 150.
      p[0] = static_cast<uint8_t>(p[0] + ((c.r - p[0]) * a >> 8));
      p[1] = static_cast<uint8_t>(p[1] + ((c.g - p[1]) * a >> 8));
      p[2] = static_cast<uint8_t>(p[2] + ((c.b - p[2]) * a >> 8));
    }
  }

  void rect(double x0, double y0, double x1, double y1, Rgb c) {
    for (int y = static_cast<int>(y0); y < static_cast<int>(y1); ++y)
      span(y, static_cast<int>(x0), static_cast<int>(x1), c);
  }

  void ellipse(double cx, double cy, double rx, double ry, Rgb c, int alpha = 256) {
    if (rx <= 0 || ry <= 0) return;
    for (int y = static_cast<int>(cy - ry); y <= static_cast<int>(cy + ry); ++y) {
      // Measures from the middle of the pixel row. Rows whose middle lies outside the ellipse are
      // skipped, which also keeps the square root below from getting a negative number.
      double dy = (y + 0.5 - cy) / ry;
      if (dy * dy > 1) continue;
      double half = rx * std::sqrt(1 - dy * dy);
      int x0 = static_cast<int>(cx - half), x1 = static_cast<int>(cx + half);
      if (alpha >= 256) span(y, x0, x1, c);
      else blend(y, x0, x1, c, alpha);
    }
  }

  // A quadrilateral given by its left and right edges per row (trapezoid).
  void trapezoid(double y0, double y1, double lx0, double rx0, double lx1, double rx1, Rgb c) {
    for (int y = static_cast<int>(y0); y < static_cast<int>(y1); ++y) {
      // t goes from 0 at y0 towards 1 at y1 and slides both edges from their first to their second
      // position. The lower bound of 1.0 prevents a division by zero for flat shapes.
      double t = (y - y0) / std::max(1.0, y1 - y0);
      span(y, static_cast<int>(lx0 + (lx1 - lx0) * t), static_cast<int>(rx0 + (rx1 - rx0) * t), c);
    }
  }

 private:
  Image& img_;
};

// Scales brightness: k below 1 darkens, above 1 lightens. Channels stop at 255, so a strong k can
// shift the hue of bright colours.
Rgb shade(Rgb c, double k) {
  auto f = [&](int v) { return std::clamp(static_cast<int>(v * k), 0, 255); };
  return {f(c.r), f(c.g), f(c.b)};
}

// Ridges: a layered skyline of sine sums, each layer darker and lower.
void ridges(Canvas& cv, Rng& rng, const Palette& p, double horizon, int layers) {
  std::vector<int> top(static_cast<size_t>(cv.w()));
  for (int layer = 0; layer < layers; ++layer) {
    // y grows downwards, so less lift means a lower ridge. On a 1000-row canvas three layers sit
    // 120, 80 and 40 rows above the horizon, and the later, nearer ones paint over the earlier.
    double base = horizon - cv.h() * (0.12 - 0.04 * layer);
    double a1 = cv.h() * rng.range(0.03, 0.08), f1 = rng.range(1.5, 4.0), ph1 = rng.range(0, 6.3);
    double a2 = cv.h() * rng.range(0.01, 0.03), f2 = rng.range(6.0, 12.0), ph2 = rng.range(0, 6.3);
    for (int x = 0; x < cv.w(); ++x) {
      double u = static_cast<double>(x) / cv.w() * 6.2832;
      top[static_cast<size_t>(x)] = static_cast<int>(base - a1 * std::sin(u * f1 + ph1) - a2 * std::sin(u * f2 + ph2));
    }
    Rgb c = shade(p.ground, 1.3 - 0.25 * layer);
    int ymin = *std::min_element(top.begin(), top.end());
    // For each row, collects the runs of columns where the ridge has already begun (top <= y) and
    // paints a run as one span, leaving the gaps between peaks untouched.
    for (int y = std::max(0, ymin); y < static_cast<int>(horizon) && y < cv.h(); ++y) {
      int x = 0;
      while (x < cv.w()) {
        while (x < cv.w() && top[static_cast<size_t>(x)] > y) ++x;
        int s = x;
        while (x < cv.w() && top[static_cast<size_t>(x)] <= y) ++x;
        if (x > s) cv.span(y, s, x, c);
      }
    }
  }
}

// Body parts are measured in head units down from top, with scale as the full height of the
// figure. The order of the calls is the overlap: the shadow lies under the body, and the hair
// covers the upper face.
void figure(Canvas& cv, Rng& rng, const Palette& p) {
  double W = cv.w(), H = cv.h();
  cv.gradient(0, cv.h(), p.sky_top, p.sky_bottom);
  cv.ellipse(W * 0.5, H * 1.02, W * 0.5, H * 0.16, shade(p.ground, 1.1));
  double cx = W * rng.range(0.35, 0.65), scale = H * rng.range(0.75, 0.9);
  double head = scale * 0.11;
  double shoulders = scale * rng.range(0.2, 0.28);
  double top = H - scale;
  cv.ellipse(cx, H - scale * 0.02, shoulders * 1.4, scale * 0.06, shade(p.ground, 0.7), 160);  // shadow
  cv.trapezoid(top + head * 2.3, H, cx - shoulders * 0.8, cx + shoulders * 0.8, cx - shoulders * 1.1,
               cx + shoulders * 1.1, p.subject);
  // Reaches from 1.7 to 2.4 heads. The head ends at 2.0 and the body starts at 2.3, so the neck
  // overlaps both and no background shows through.
  cv.rect(cx - head * 0.35, top + head * 1.7, cx + head * 0.35, top + head * 2.4, shade(p.subject, 0.8));
  cv.ellipse(cx, top + head, head * 0.85, head, shade(p.light, 0.95));
  cv.ellipse(cx - head * 0.15, top + head * 0.65, head * 0.9, head * 0.55, shade(p.accent, 0.7));  // hair
}

void landscape(Canvas& cv, Rng& rng, const Palette& p) {
  double W = cv.w(), H = cv.h();
  double horizon = H * rng.range(0.55, 0.7);
  cv.gradient(0, static_cast<int>(horizon), p.sky_top, p.sky_bottom);
  cv.ellipse(W * rng.range(0.15, 0.85), horizon * rng.range(0.3, 0.6), H * 0.07, H * 0.07, p.light);
  // Drawn after the disc in the sky, so that hills can hide it, and before the ground, which
  // begins on the row where the ridges stop.
  ridges(cv, rng, p, horizon, 3);
  cv.gradient(static_cast<int>(horizon), cv.h(), shade(p.ground, 0.9), shade(p.ground, 0.5));
}

void box_on_floor(Canvas& cv, Rng& rng, const Palette& p) {
  double W = cv.w(), H = cv.h();
  double floor = H * rng.range(0.6, 0.7);
  cv.gradient(0, static_cast<int>(floor), shade(p.sky_bottom, 0.9), p.sky_top);
  cv.gradient(static_cast<int>(floor), cv.h(), shade(p.ground, 1.2), shade(p.ground, 0.6));
  double bw = W * rng.range(0.22, 0.34), bh = H * rng.range(0.3, 0.42), depth = bw * 0.3;
  // y1 is the bottom edge of the front face. It lies below the floor line so that the box stands
  // on the floor and not against the wall.
  double x0 = W * 0.5 - bw / 2 + W * rng.range(-0.12, 0.12), y1 = floor + H * 0.12;
  cv.ellipse(x0 + bw * 0.6, y1, bw * 0.75, H * 0.04, shade(p.ground, 0.45), 170);
  cv.rect(x0, y1 - bh, x0 + bw, y1, p.subject);  // front
  cv.trapezoid(y1 - bh - depth * 0.5, y1 - bh, x0 + depth, x0 + bw + depth, x0, x0 + bw, shade(p.subject, 1.3));  // top
  for (int y = static_cast<int>(y1 - bh - depth * 0.5); y < static_cast<int>(y1); ++y) {  // side
    double t = (y - (y1 - bh - depth * 0.5)) / (bh + depth * 0.5);
    // The side keeps its full depth until the last depth * 0.5 rows, then narrows to nothing at
    // y1. With depth 60, a row 15 above the bottom gets 15 / 30 = 0.5, so 30 pixels.
    double right = x0 + bw + depth * std::max(0.0, std::min(1.0, (1 - t) * (bh + depth * 0.5) / (depth * 0.5)));
    cv.span(y, static_cast<int>(x0 + bw), static_cast<int>(std::min(right, x0 + bw + depth)), shade(p.subject, 0.65));
  }
  cv.rect(x0 + bw * 0.1, y1 - bh * 0.55, x0 + bw * 0.9, y1 - bh * 0.45, p.accent);  // band
}

void grid_and_card(Canvas& cv, Rng& rng, const Palette& p) {
  double W = cv.w(), H = cv.h();
  double horizon = H * rng.range(0.38, 0.5), vx = W * rng.range(0.3, 0.7);
  cv.gradient(0, static_cast<int>(horizon), p.sky_top, p.sky_bottom);
  cv.gradient(static_cast<int>(horizon), cv.h(), shade(p.ground, 0.6), shade(p.ground, 1.1));
  Rgb line = shade(p.accent, 1.1);
  // Line width grows with the picture, 3 at 1080 rows, and never drops to 0 on small ones.
  int thick = std::max(1, cv.h() / 300);
  // Floor lines towards the vanishing point.
  for (int y = static_cast<int>(horizon) + 1; y < cv.h(); ++y) {
    double t = (y - horizon) / (H - horizon);
    for (int k = -8; k <= 8; ++k) {
      // All 17 lines start at vx on the horizon, where t is 0, and fan out to 0.18 of the width
      // apart at the bottom edge.
      int x = static_cast<int>(vx + k * W * 0.18 * t);
      cv.span(y, x - thick, x + thick, line);
    }
  }
  for (double d = 1; d < 40; d *= 1.6) {  // cross lines, closer together towards the horizon
    int y = static_cast<int>(horizon + (H - horizon) * (1 - 1 / d));
    for (int i = 0; i < thick * 2; ++i) cv.span(y + i, 0, cv.w(), line);
  }
  double cw = W * rng.range(0.16, 0.24), ch = cw * 1.4, cx = W * rng.range(0.3, 0.7), cy = horizon + H * 0.02;
  // The card's shadow is the same rectangle moved by 6 percent, so it has to be painted before the
  // card.
  cv.rect(cx - cw / 2 + cw * 0.06, cy - ch + ch * 0.06, cx + cw / 2 + cw * 0.06, cy + ch * 0.06, shade(p.ground, 0.4));
  cv.rect(cx - cw / 2, cy - ch, cx + cw / 2, cy, p.light);
  // The inner picture ends 35 percent above the card's lower edge, which leaves a plain strip
  // below it.
  cv.rect(cx - cw / 2 + cw * 0.1, cy - ch + ch * 0.08, cx + cw / 2 - cw * 0.1, cy - ch * 0.35, p.subject);
}

void light_shafts(Canvas& cv, Rng& rng, const Palette& p) {
  double W = cv.w(), H = cv.h();
  cv.gradient(0, cv.h(), shade(p.sky_top, 0.55), shade(p.ground, 0.5));
  double floor = H * rng.range(0.72, 0.82);
  cv.gradient(static_cast<int>(floor), cv.h(), shade(p.ground, 0.7), shade(p.ground, 0.35));
  // Gives 2, 3 or 4 shafts.
  int shafts = 2 + static_cast<int>(rng.next() % 3);
  double slant = rng.range(-0.5, 0.5);
  for (int s = 0; s < shafts; ++s) {
    double x = W * rng.range(0.1, 0.9), width = W * rng.range(0.04, 0.1);
    for (int y = 0; y < static_cast<int>(floor); ++y) {
      // slant is the sideways shift in pixels per row, shared by all shafts so that they stay
      // parallel in direction.
      double off = slant * y;
      double grow = 1 + y / H;
      // Blending keeps the background visible and lets crossing shafts add up. Alpha starts at 70
      // and rises downwards: halfway down a 1000-row picture it is 70 + 30 = 100.
      cv.blend(y, static_cast<int>(x + off - width * grow / 2), static_cast<int>(x + off + width * grow / 2), p.light,
               70 + 60 * y / std::max(1, cv.h()));
    }
  }
  cv.ellipse(W * rng.range(0.3, 0.7), floor - H * 0.12, W * 0.05, H * 0.14, shade(p.subject, 0.6));
}

void abstract(Canvas& cv, Rng& rng, const Palette& p) {
  double W = cv.w(), H = cv.h();
  cv.gradient(0, cv.h(), p.sky_top, p.ground);
  for (int i = 0; i < 7; ++i) {
    // Cycles through three colours, so the seven discs are three accent, two subject and two
    // light.
    Rgb c = (i % 3 == 0) ? p.accent : (i % 3 == 1 ? p.subject : p.light);
    double r = H * rng.range(0.06, 0.22);
    cv.ellipse(W * rng.unit(), H * rng.unit(), r, r, c, 200);
  }
}

}  // namespace

uint64_t text_hash(std::string_view text) {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a
  // The byte is mixed in before the multiplication, so the order of characters counts. Reading it
  // as unsigned keeps bytes above 127 from setting the upper bits by sign extension.
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
  return h;
}

Image paint(const PaintSpec& spec) {
  check_size(spec.size);
  Image img(spec.size.w, spec.size.h);
  // The kind's hash is shifted by one bit so that it does not cancel the prompt's hash when both
  // texts are equal.
  Rng rng{spec.seed ^ text_hash(spec.prompt) ^ (text_hash(spec.kind) << 1)};
  Palette p = palette(spec.prompt, rng);
  Canvas cv(img);
  const std::string& k = spec.kind;
  if (k == "characters") figure(cv, rng, p);
  else if (k == "locations") landscape(cv, rng, p);
  else if (k == "props") box_on_floor(cv, rng, p);
  else if (k == "envs") grid_and_card(cv, rng, p);
  else if (k == "stills" || k == "scenes" || k == "video") light_shafts(cv, rng, p);
  else abstract(cv, rng, p);
  return img;
}

Painted paint_file(const PaintSpec& spec, std::string_view model) {
  Image img = paint(spec);
  Painted out;
  out.size = img.size();
  // The name has to match exactly, including case; an empty model gives JPEG.
  if (model == "GPT Image") {
    out.bytes = encode_png(img), out.ext = "png", out.type = "image/png";
  } else {
    out.bytes = encode_jpeg(img), out.ext = "jpg", out.type = "image/jpeg";
  }
  out.thumb = thumbnail_jpeg(img);
  return out;
}

// Rounded down to an even number so that half a block is a whole pixel count: a short side of 720
// gives 25, then 24. Frames too small for that still get 16.
int code_block(Size frame) { return std::max(16, (std::min(frame.w, frame.h) / 28) & ~1); }

void draw_code(Image& img, uint32_t value) {
  int b = code_block(img.size());
  Canvas cv(img);
  // The strip is one block wider and taller than the row of bits, which leaves a grey margin of
  // half a block on all sides.
  cv.rect(0, 0, b * (kCodeBits + 1), b * 2, Rgb{128, 128, 128});
  for (int i = 0; i < kCodeBits; ++i) {
    // Only the low 12 bits are drawn, so 4096 looks the same as 0. For 5 the last three blocks are
    // white, black, white.
    bool on = (value >> (kCodeBits - 1 - i)) & 1U;
    Rgb c = on ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
    const int x0 = b / 2 + i * b, y0 = b / 2;  // b is even: the blocks sit on whole pixels
    cv.rect(x0, y0, x0 + b, y0 + b, c);
  }
}

int read_code(const Image& img) {
  // Recomputed from this image's size, so it matches the drawn blocks when the frame still has the
  // size it had in draw_code.
  int b = code_block(img.size());
  // Guarantees that the samples below stay inside the image: the last one is at x = 12 * b.
  if (img.w < b * (kCodeBits + 1) || img.h < b * 2) return -1;
  int value = 0;
  for (int i = 0; i < kCodeBits; ++i) {
    int x = b / 2 + i * b + b / 2, y = b;
    const uint8_t* px = img.row(y) + x * 3;
    // One pixel in the middle of a block is read, far from edges that compression smears.
    // Splitting at 128 tolerates black and white that have drifted.
    int lum = (px[0] + px[1] + px[2]) / 3;
    value = (value << 1) | (lum >= 128 ? 1 : 0);
  }
  return value;
}

}  // namespace orv::sim
