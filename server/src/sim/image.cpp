/*
 * Encodes and decodes pictures as JPEG and PNG in memory and shrinks them for thumbnails. Sizes go
 * through check_size in the Image constructor and, when decoding, as soon as the header is read,
 * so an oversized picture is refused before its pixels are allocated. Failures inside libjpeg
 * arrive by longjmp and those inside libpng as return values; both leave as EngineError. Pixels
 * are tightly packed RGB, so rows go to the libraries as they are.
 */
#include "sim/image.hpp"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace orv::sim {

void check_size(Size s) {
  if (s.w <= 0 || s.h <= 0) throw EngineError("The picture size must be positive");
  // Both limits count: 8192 x 4882 is 39,993,344 pixels and passes, while 8192 x 4883 is
  // 40,001,536 and is refused although neither side is too long.
  if (s.w > kMaxSide || s.h > kMaxSide || static_cast<int64_t>(s.w) * s.h > kMaxPixels)
    throw EngineError("The picture is too large (" + s.text() + "; at most " + std::to_string(kMaxSide) +
                      " px a side and 40 megapixels)");
}

Image::Image(int width, int height) : w(width), h(height) {
  // Checked before the resize, which would otherwise turn a negative side into a huge size_t. The
  // new pixels are zero, that is black.
  check_size({width, height});
  rgb.resize(static_cast<size_t>(width) * height * 3);
}

namespace {

// libjpeg reports errors through a callback that must not return: jump back.
struct JpegError {
  // Must stay the first member: libjpeg hands back a pointer to mgr, and jpeg_fail casts it to the
  // whole JpegError.
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_fail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

}  // namespace

std::string encode_jpeg(const Image& img, int quality) {
  jpeg_compress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  // jpeg_std_error fills in the default handlers, so the override has to follow it; the default
  // error_exit would end the process.
  err.mgr.error_exit = jpeg_fail;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  // setjmp returns 0 when called directly and 1 when jpeg_fail jumps back, so this block is the
  // cleanup for the libjpeg calls below.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    throw EngineError(std::string("JPEG encoding failed: ") + err.message);
  }
  jpeg_create_compress(&cinfo);
  // With out null, libjpeg allocates the buffer with malloc and grows it as needed; freeing it is
  // up to this function.
  jpeg_mem_dest(&cinfo, &out, &out_size);
  cinfo.image_width = static_cast<JDIMENSION>(img.w);
  cinfo.image_height = static_cast<JDIMENSION>(img.h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(img.row(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // out and out_size are final once jpeg_finish_compress has flushed, so the copy comes after it.
  std::string bytes(reinterpret_cast<char*>(out), out_size);
  std::free(out);
  return bytes;
}

Image decode_jpeg(std::string_view data) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  // Declared before setjmp so that a jump back does not skip its construction; the throw then
  // releases its pixels.
  Image img;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    throw EngineError(std::string("Not a readable JPEG picture: ") + err.message);
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  // jpeg_read_header picks a default output space, so this has to sit between it and
  // jpeg_start_decompress.
  cinfo.out_color_space = JCS_RGB;
  Size s{static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height)};
  // An exception from check_size does not pass through the setjmp block, so the decompressor is
  // released here before rethrowing.
  try {
    check_size(s);
  } catch (...) {
    jpeg_destroy_decompress(&cinfo);
    throw;
  }
  jpeg_start_decompress(&cinfo);
  img = Image(s.w, s.h);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = img.row(static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return img;
}

std::string encode_png(const Image& img) {
  png_image pi{};
  pi.version = PNG_IMAGE_VERSION;
  pi.width = static_cast<png_uint_32>(img.w);
  pi.height = static_cast<png_uint_32>(img.h);
  pi.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With a null buffer libpng just reports the size needed; the second call writes into a string
  // of that size.
  if (!png_image_write_to_memory(&pi, nullptr, &size, 0, img.rgb.data(), 0, nullptr))
    throw EngineError(std::string("PNG encoding failed: ") + pi.message);
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&pi, bytes.data(), &size, 0, img.rgb.data(), 0, nullptr))
    throw EngineError(std::string("PNG encoding failed: ") + pi.message);
  bytes.resize(size);
  return bytes;
}

Image decode_png(std::string_view data) {
  png_image pi{};
  pi.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&pi, data.data(), data.size()))
    throw EngineError(std::string("Not a readable PNG picture: ") + pi.message);
  std::unique_ptr<png_image, void (*)(png_image*)> guard(&pi, png_image_free);
  check_size({static_cast<int>(pi.width), static_cast<int>(pi.height)});
  // Set after the header is read, which stores the file's own format here. Transparent pixels are
  // blended onto the zeroed buffer, so they come out over black.
  pi.format = PNG_FORMAT_RGB;
  Image img(static_cast<int>(pi.width), static_cast<int>(pi.height));
  if (!png_image_finish_read(&pi, nullptr, img.rgb.data(), 0, nullptr))
    throw EngineError(std::string("Not a readable PNG picture: ") + pi.message);
  return img;
}

Image downscale(const Image& img, Size to) {
  if (to.w >= img.w && to.h >= img.h) return img;
  Image out(to.w, to.h);
  for (int y = 0; y < to.h; ++y) {
    int y0 = static_cast<int>(static_cast<int64_t>(y) * img.h / to.h);
    // At least one source row per target row, even where only the other side shrinks. Going from 5
    // rows to 2, target row 0 averages rows 0-1 and target row 1 averages rows 2-4.
    int y1 = std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(y + 1) * img.h / to.h));
    uint8_t* dst = out.row(y);
    for (int x = 0; x < to.w; ++x) {
      int x0 = static_cast<int>(static_cast<int64_t>(x) * img.w / to.w);
      int x1 = std::max(x0 + 1, static_cast<int>(static_cast<int64_t>(x + 1) * img.w / to.w));
      uint32_t sum[3] = {0, 0, 0};
      for (int yy = y0; yy < y1; ++yy) {
        const uint8_t* src = img.row(yy) + x0 * 3;
        for (int xx = x0; xx < x1; ++xx, src += 3) {
          sum[0] += src[0];
          sum[1] += src[1];
          sum[2] += src[2];
        }
      }
      uint32_t n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
      for (int c = 0; c < 3; ++c) dst[x * 3 + c] = static_cast<uint8_t>(sum[c] / n);
    }
  }
  return out;
}

std::string thumbnail_jpeg(const Image& img) { return encode_jpeg(downscale(img, fit_long_side(img.size(), 512)), 82); }

}  // namespace orv::sim
