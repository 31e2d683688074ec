// The picture painter: a deterministic raster picture from a prompt, a seed
// and a section kind. The same inputs always give the same pixels; another
// prompt or seed gives a visibly different picture. Colour words in the
// prompt ("red", "blue", "night", ...) steer the palette.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/image.hpp"

namespace orv::sim {

struct PaintSpec {
  std::string prompt;
  uint64_t seed = 0;
  std::string kind = "other";  // characters, locations, props, envs, stills, other (scenes/video as stills)
  Size size{1024, 576};
};

// Throws EngineError for sizes beyond the limits (before allocating).
Image paint(const PaintSpec& spec);

// A picture ready to store: the encoded file and its JPEG thumbnail.
struct Painted {
  std::string bytes;
  std::string ext;    // "jpg" or "png"
  std::string type;   // "image/jpeg" or "image/png"
  std::string thumb;  // JPEG, longer side 512 px
  Size size;
};
// "GPT Image" pictures come as PNG, every other model's as JPEG.
Painted paint_file(const PaintSpec& spec, std::string_view model = "");

// A stable 64-bit hash of a text (seeds from names and prompts).
uint64_t text_hash(std::string_view text);

// The frame-number code: a row of black and white blocks in the top-left
// corner, one block per bit (most significant first), on a mid-grey strip.
inline constexpr int kCodeBits = 12;
int code_block(Size frame);
void draw_code(Image& img, uint32_t value);
// Reads the code back (from a decoded frame); -1 when the strip is not there.
int read_code(const Image& img);

}  // namespace orv::sim
