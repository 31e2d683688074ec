// Update signatures: Ed25519 (libsodium, detached) over a statement that
// binds the target, architecture, version and the bundle's SHA-512, so a
// signed bundle cannot be offered for another platform or as another
// version.
#pragma once
#include <array>
#include <string>
#include <string_view>

#include "core/result.h"

namespace orv::update {

inline constexpr size_t kPublicKeySize = 32;
inline constexpr size_t kSignatureSize = 64;

struct UpdateKey {
  std::array<unsigned char, kPublicKeySize> bytes{};
  std::string id;  // keyIdOf(bytes)
};

// The key from its setting: base64 text of the bare 32-byte public key.
Result<UpdateKey> parseUpdateKey(std::string_view base64);

// A key's id: the first 8 bytes of its SHA-512, in hex (16 characters).
std::string keyIdOf(const unsigned char* key, size_t size);

// "orvane-update-v1\n{target}\n{arch}\n{version}\n{sha512 hex}\n"
std::string statement(std::string_view target, std::string_view arch, std::string_view version,
                      std::string_view sha512Hex);

// The 64-byte signature from its base64 text.
Result<std::array<unsigned char, kSignatureSize>> parseSignature(std::string_view base64);

// Success when `signatureBase64` is `key`'s signature of `text`.
Status verify(const UpdateKey& key, std::string_view text, std::string_view signatureBase64);

// Standard base64 (with padding) of `size` bytes, and its decoding (fails on
// anything that is not exactly such text).
std::string toBase64(const unsigned char* data, size_t size);
Result<std::string> fromBase64(std::string_view text);

// Lower-case hex of `size` bytes.
std::string toHex(const unsigned char* data, size_t size);

// Starts libsodium (safe to call more than once); false when it cannot start.
bool sodiumReady();

}  // namespace orv::update
