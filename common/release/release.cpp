/*
 * Compares dotted version numbers, checks their form, builds the text a build's signature covers
 * and turns key bytes into hex ids. compareVersions takes any text, since a malformed part counts
 * as 0, so a caller that needs a well-formed version has to ask isVersion as well.
 */
#include "release/release.h"

#include <sodium.h>

#include <cstdint>

namespace orv::release {
namespace {

// The value of one part: its digits, or 0 when it has anything else.
uint64_t partValue(std::string_view part) {
  uint64_t v = 0;
  // Eighteen digits stay below 10^18, so the multiplication in the loop cannot overflow 64 bits.
  if (part.empty() || part.size() > 18) return 0;
  for (char c : part) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

// Takes the part before the next dot off the front of `rest`.
std::string_view nextPart(std::string_view& rest) {
  auto dot = rest.find('.');
  std::string_view part = rest.substr(0, dot);
  rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  return part;
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
  // Runs until both are used up: "1.2" against "1.2.1" compares 1 with 1, 2 with 2, then 0 with 1,
  // and gives -1.
  while (!a.empty() || !b.empty()) {
    uint64_t x = partValue(nextPart(a)), y = partValue(nextPart(b));
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool isVersion(std::string_view v) {
  int parts = 1;
  size_t digits = 0;
  for (char c : v) {
    if (c == '.') {
      if (digits == 0) return false;
      digits = 0;
      ++parts;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 9) return false;
    } else {
      return false;
    }
  }
  return digits > 0 && parts <= 3;
}

std::string statement(std::string_view target, std::string_view arch, std::string_view version,
                      std::string_view sha512Hex) {
  std::string s = "orvane-update-v1\n";
  for (auto part : {target, arch, version, sha512Hex}) {
    s.append(part);
    s.push_back('\n');
  }
  return s;
}

std::string toHex(const unsigned char* data, size_t size) {
  // sodium_bin2hex also writes a closing NUL, so it needs one byte more than the resize below
  // keeps.
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data, size);
  out.resize(size * 2);
  return out;
}

std::string keyIdOf(const unsigned char* key, size_t size) {
  unsigned char hash[crypto_hash_sha512_BYTES];
  crypto_hash_sha512(hash, key, size);
  return toHex(hash, 8);
}

}  // namespace orv::release
