// WebP pictures: decoded into the engine's RGB form under the same size limits.
#include <webp/decode.h>

#include "sim/image.hpp"

namespace orv::sim {

Image decode_webp(std::string_view data) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  int w = 0;
  int h = 0;
  if (!WebPGetInfo(bytes, data.size(), &w, &h)) throw EngineError("Not a readable WebP picture");
  check_size({w, h});
  Image img(w, h);
  if (!WebPDecodeRGBInto(bytes, data.size(), img.rgb.data(), img.rgb.size(), w * 3))
    throw EngineError("Not a readable WebP picture (damaged or incomplete)");
  return img;
}

}  // namespace orv::sim
