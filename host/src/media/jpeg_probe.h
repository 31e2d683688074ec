// Reads a JPEG's size from its header without decoding the picture.
#pragma once
#include <cstddef>
#include <optional>

namespace orv::media {

struct PictureSize {
  int width;
  int height;
};

// The size when `data` is a whole JPEG (start marker, a readable header and
// the end marker), else nothing.
std::optional<PictureSize> jpegSize(const unsigned char* data, std::size_t size);

}  // namespace orv::media
