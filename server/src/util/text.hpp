// Text measures for input rules.
#pragma once
#include <cstddef>
#include <string_view>

namespace orv {

// The length of UTF-8 text in characters (code points), not bytes. Request
// bodies come through a JSON reader that refuses ill-formed UTF-8, so
// counting the bytes that start a character is exact.
inline size_t char_count(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace orv
