/*
 * Compares leading bytes with fixed signatures and maps the kind found to a MIME type.
 */
#include "platform/image_kinds.h"

namespace orv {

ImageKind sniffImage(std::string_view b) {
  if (b.size() >= 4 && b.starts_with("\x89PNG")) return ImageKind::Png;
  if (b.size() >= 2 && b.starts_with("\xFF\xD8")) return ImageKind::Jpeg;
  if (b.size() >= 4 && b.starts_with("GIF8")) return ImageKind::Gif;
  // The mark follows a four-byte tag and a four-byte length, hence offset 8.
  if (b.size() >= 12 && b.substr(8, 4) == "WEBP") return ImageKind::Webp;
  // The explicit length keeps the zero byte, where a plain literal would end.
  if (b.size() >= 4 && (b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4)))) {
    return ImageKind::Tiff;
  }
  return ImageKind::Unknown;
}

std::string imageMimeFor(std::string_view bytes) {
  switch (sniffImage(bytes)) {
    case ImageKind::Jpeg:
      return "image/jpeg";
    case ImageKind::Gif:
      return "image/gif";
    case ImageKind::Webp:
      return "image/webp";
    default:
      return "image/png";
  }
}

}  // namespace orv
