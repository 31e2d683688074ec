// RGB pictures in memory and their JPEG and PNG forms.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/pixels.hpp"

namespace orv::sim {

// What the engine refuses (sizes, durations, broken input): the message is
// meant for the person who asked.
class EngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Largest picture the engine paints or decodes: 8192 px a side and 40
// megapixels, checked before anything is allocated.
inline constexpr int kMaxSide = 8192;
inline constexpr int64_t kMaxPixels = 40'000'000;
void check_size(Size s);

struct Image {
  int w = 0;
  int h = 0;
  std::vector<uint8_t> rgb;  // w * h * 3, rows top to bottom

  Image() = default;
  Image(int width, int height);
  uint8_t* row(int y) { return rgb.data() + static_cast<size_t>(y) * w * 3; }
  const uint8_t* row(int y) const { return rgb.data() + static_cast<size_t>(y) * w * 3; }
  Size size() const { return {w, h}; }
};

std::string encode_jpeg(const Image& img, int quality = 88);
std::string encode_png(const Image& img);
// Decoders refuse broken data and sizes beyond the limits with EngineError.
Image decode_jpeg(std::string_view data);
Image decode_png(std::string_view data);
Image decode_webp(std::string_view data);

// An area-averaged copy at `to` (shrinking only).
Image downscale(const Image& img, Size to);
// The JPEG thumbnail of a picture: longer side 512 px.
std::string thumbnail_jpeg(const Image& img);

}  // namespace orv::sim
