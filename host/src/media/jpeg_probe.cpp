#include "media/jpeg_probe.h"

// clang-format off
#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>
// clang-format on

namespace orv::media {
namespace {

// libjpeg reports fatal errors through error_exit, which must not return;
// the documented way out is a long jump back to the caller.
struct ErrorJump {
  jpeg_error_mgr base;
  std::jmp_buf back;
};

[[noreturn]] void jumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->back, 1); }
void quiet(j_common_ptr, int) {}
void quietOut(j_common_ptr) {}

// Everything in this frame is trivially destructible, so the long jump
// skips no destructor.
bool readHeader(const unsigned char* data, std::size_t size, PictureSize& out) {
  jpeg_decompress_struct info{};
  ErrorJump err{};
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = jumpBack;
  err.base.emit_message = quiet;
  err.base.output_message = quietOut;
  if (setjmp(err.back) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  bool ok = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
  if (ok) out = {static_cast<int>(info.image_width), static_cast<int>(info.image_height)};
  jpeg_destroy_decompress(&info);
  return ok;
}

}  // namespace

std::optional<PictureSize> jpegSize(const unsigned char* data, std::size_t size) {
  if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return std::nullopt;
  // A cut-off picture lacks its end marker.
  if (data[size - 2] != 0xFF || data[size - 1] != 0xD9) return std::nullopt;
  PictureSize s{};
  if (!readHeader(data, size, s)) return std::nullopt;
  return s;
}

}  // namespace orv::media
