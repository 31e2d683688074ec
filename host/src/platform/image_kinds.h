// Image kinds recognised by their first bytes, for the clipboard.
#pragma once
#include <string>
#include <string_view>

namespace orv {

enum class ImageKind { Png, Jpeg, Gif, Webp, Tiff, Unknown };

// What the data is, by its signature.
ImageKind sniffImage(std::string_view bytes);

// The clipboard type image bytes are offered under: PNG, JPEG, GIF and WebP
// by their signature; anything else (including fewer than 2 bytes) as PNG.
std::string imageMimeFor(std::string_view bytes);

}  // namespace orv
