// The documents built into the executable, and the lookup that serves them.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orv::assets {

struct Entry {
  const char* key;            // absolute path, starting with "/"
  const unsigned char* data;  // Brotli-compressed bytes
  std::size_t size;
};

// The table generated from ui/ by pack-assets.
std::span<const Entry> builtInTable();

struct Served {
  std::string key;   // the entry that answered
  std::string body;  // decompressed bytes
  std::string mime;  // by the key's extension
};

// Resolves a request path: strip one leading "/", empty becomes "index.html",
// then try the path, path + ".html", path + "/index.html", and finally serve
// "/index.html" (logged through `log`). Nothing when even that is missing or
// an entry does not decompress.
std::optional<Served> lookup(std::span<const Entry> table, std::string_view path,
                             const std::function<void(const std::string&)>& log = {});

// MIME type for a path's extension ("application/octet-stream" when unknown).
std::string mimeFor(std::string_view path);

// Brotli decompression of one entry; nothing when the bytes are corrupt.
std::optional<std::string> decompress(const Entry& e);

}  // namespace orv::assets
