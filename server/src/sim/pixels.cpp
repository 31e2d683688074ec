/*
 * Looks up frame sizes for pictures and clips and scales a size down to a limit. Picture sizes are
 * computed from a long side and a ratio, while clip sizes come from a fixed table indexed by the
 * positions of two name lists. Names must match exactly; an unknown one gives an empty result.
 */
#include "sim/pixels.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace orv::sim {

namespace {

// Rounds to the nearest even number, at least 2: 725.33 becomes 363 * 2 = 726.
int round_even(double v) { return std::max(2, static_cast<int>(std::lround(v / 2.0)) * 2); }

struct Aspect {
  std::string_view name;
  double ratio;  // long side / short side
  bool portrait;
};
constexpr std::array<Aspect, 6> kAspects{{{"16:9", 16.0 / 9, false},
                                          {"2.39:1", 2.39, false},
                                          {"4:3", 4.0 / 3, false},
                                          {"1:1", 1.0, false},
                                          {"4:5", 5.0 / 4, true},
                                          {"9:16", 16.0 / 9, true}}};

struct Quality {
  std::string_view name;
  int long_side;
};
constexpr std::array<Quality, 6> kQualities{
    {{"1K", 1024}, {"2K", 2048}, {"2.8K", 2816}, {"4K", 5504}, {"Med", 1536}, {"High", 2048}}};

// The position here is the column in kClip, so both have to be changed together.
constexpr std::array<std::string_view, 6> kRatios{"16:9", "4:3", "1:1", "21:9", "3:4", "9:16"};
constexpr std::array<std::string_view, 4> kResolutions{"480p", "720p", "1080p", "4K"};
// Rows by resolution, columns by kRatios.
constexpr Size kClip[4][6] = {
    {{864, 480}, {736, 544}, {640, 640}, {960, 416}, {544, 736}, {480, 864}},
    {{1248, 704}, {1120, 832}, {960, 960}, {1504, 640}, {832, 1120}, {704, 1248}},
    {{1920, 1088}, {1664, 1248}, {1440, 1440}, {2176, 928}, {1248, 1664}, {1088, 1920}},
    {{3840, 2160}, {3328, 2496}, {2880, 2880}, {4352, 1856}, {2496, 3328}, {2160, 3840}},
};

}  // namespace

std::optional<Size> picture_size(std::string_view quality, std::string_view aspect) {
  auto q = std::find_if(kQualities.begin(), kQualities.end(), [&](const Quality& x) { return x.name == quality; });
  auto a = std::find_if(kAspects.begin(), kAspects.end(), [&](const Aspect& x) { return x.name == aspect; });
  if (q == kQualities.end() || a == kAspects.end()) return std::nullopt;
  // "1K" with "4:5" gives 1024 / 1.25 = 819.2, rounded to 820, and after the swap 820x1024.
  Size s{q->long_side, round_even(q->long_side / a->ratio)};
  if (a->portrait) std::swap(s.w, s.h);
  return s;
}

std::optional<Size> clip_size(std::string_view resolution, std::string_view ratio) {
  // The alias is resolved before the lookup: "2.39:1" at 720p yields 1504x640.
  if (ratio == "2.39:1") ratio = "21:9";
  if (ratio == "4:5") ratio = "3:4";
  auto r = std::find(kResolutions.begin(), kResolutions.end(), resolution);
  auto c = std::find(kRatios.begin(), kRatios.end(), ratio);
  if (r == kResolutions.end() || c == kRatios.end()) return std::nullopt;
  return kClip[r - kResolutions.begin()][c - kRatios.begin()];
}

Size fit_long_side(Size s, int long_side) {
  int longest = std::max(s.w, s.h);
  // A size that already fits is returned as it is, odd sides included.
  if (longest <= long_side) return s;
  double k = static_cast<double>(long_side) / longest;
  return {round_even(s.w * k), round_even(s.h * k)};
}

}  // namespace orv::sim
