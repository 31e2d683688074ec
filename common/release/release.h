// What the desktop host and the service agree on about released builds:
// version numbers "major.minor.patch" compared part by part, and the statement
// a build's signature covers.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace orv::release {

// Negative, zero or positive as `a` is older than, the same as or newer than
// `b`. Parts are compared as numbers, a missing part counts 0 ("1.2" equals
// "1.2.0") and so does a part that is not all digits.
int compareVersions(std::string_view a, std::string_view b);

// True when `v` is one to three dot-separated numbers ("0.0.170").
bool isVersion(std::string_view v);

// The text a build's Ed25519 signature covers:
// "orvane-update-v1\n{target}\n{arch}\n{version}\n{sha512 hex}\n", so a signed
// bundle cannot be offered for another platform or as another version.
std::string statement(std::string_view target, std::string_view arch, std::string_view version,
                      std::string_view sha512Hex);

// Lower-case hex of `size` bytes.
std::string toHex(const unsigned char* data, size_t size);

// A public key's id: the first 8 bytes of its SHA-512, in hex (16 characters).
std::string keyIdOf(const unsigned char* key, size_t size);

}  // namespace orv::release
