/*
 * Finds the built-in document for a request path, decompresses it and names its MIME type. lookup
 * drives the rest: it tries candidate keys in order through find, then hands the entry to
 * decompress and its key to mimeFor. Nothing is cached, so each answered request decompresses its
 * entry again.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace orv::assets {
namespace {

// A linear, case-sensitive scan in which the first of two equal keys wins.
const Entry* find(std::span<const Entry> table, std::string_view key) {
  for (const Entry& e : table) {
    if (key == e.key) return &e;
  }
  return nullptr;
}

}  // namespace

std::string mimeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
      {".mov", "video/quicktime"},
  }};
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name, so "/v1.2/readme" has no extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string_view ext = path.substr(dot);
    for (const auto& [e, t] : kTypes) {
      if (e == ext) return std::string(t);
    }
  }
  return "application/octet-stream";
}

std::optional<std::string> decompress(const Entry& e) {
  std::string out;
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  const uint8_t* next = e.data;
  size_t avail = e.size;
  std::array<uint8_t, 65536> buf;
  BrotliDecoderResult r;
  // Each pass offers the whole buffer again, while next and avail keep the place in the input.
  // Data that ends early gives NEEDS_MORE_INPUT, which leaves the loop and is refused below.
  do {
    uint8_t* outNext = buf.data();
    size_t outAvail = buf.size();
    r = BrotliDecoderDecompressStream(st, &avail, &next, &outAvail, &outNext, nullptr);
    out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - outAvail);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // Destroyed before the result is checked, so a corrupt entry does not leak the decoder.
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::optional<Served> lookup(std::span<const Entry> table, std::string_view path,
                             const std::function<void(const std::string&)>& log) {
  std::string p(path.starts_with('/') ? path.substr(1) : path);
  if (p.empty()) p = "index.html";
  // Keys start with "/", so the slash stripped above is put back: "about" and "/about" both look
  // for "/about" first.
  const Entry* e = find(table, "/" + p);
  if (!e) e = find(table, "/" + p + ".html");
  if (!e) e = find(table, "/" + p + "/index.html");
  if (!e) {
    if (log) log("asset " + std::string(path) + " not found; serving /index.html instead");
    e = find(table, "/index.html");
  }
  if (!e) return std::nullopt;
  auto body = decompress(*e);
  if (!body) return std::nullopt;
  // The type follows the key that was found, not the path asked for: "/about" answered by
  // "/about.html" is sent as HTML.
  return Served{e->key, std::move(*body), mimeFor(e->key)};
}

}  // namespace orv::assets
