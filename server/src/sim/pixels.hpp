// Pixel sizes the rehearsal engine delivers: pictures by image quality and
// aspect, clips by resolution and ratio.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace orv::sim {

struct Size {
  int w = 0;
  int h = 0;
  std::string text() const { return std::to_string(w) + "x" + std::to_string(h); }
  bool operator==(const Size&) const = default;
};

// The long side of a picture by quality ('1K', '2K', '2.8K', '4K', 'Med',
// 'High'), the short side from the aspect ("16:9", "2.39:1", "4:3", "1:1",
// "4:5", "9:16") rounded to even; portrait aspects swap the sides. Empty for
// an unknown quality or aspect.
std::optional<Size> picture_size(std::string_view quality, std::string_view aspect);

// The frame size a clip of `resolution` ('480p' .. '4K') and `ratio` ("21:9",
// "16:9", "4:3", "1:1", "3:4", "9:16"; "2.39:1" and "4:5" as their newer
// names) delivers. Empty when either is unknown.
std::optional<Size> clip_size(std::string_view resolution, std::string_view ratio);

// The size that fits `s` into a box of `long_side` on its longer side, even
// on both sides (never larger than `s`).
Size fit_long_side(Size s, int long_side);

}  // namespace orv::sim
