// Update signatures: Ed25519 (libsodium, detached) over a statement that
// binds the target, architecture, version and the bundle's SHA-512, so a
// signed bundle cannot be offered for another platform or as another
// version.
#pragma once
#include <array>
#include <string>
#include <string_view>

#include "core/result.h"
#include "release/release.h"

namespace orv::update {

inline constexpr size_t kPublicKeySize = 32;
inline constexpr size_t kSignatureSize = 64;

struct UpdateKey {
  std::array<unsigned char, kPublicKeySize> bytes{};
  std::string id;  // keyIdOf(bytes)
};

// The key from its setting: base64 text of the bare 32-byte public key.
Result<UpdateKey> parseUpdateKey(std::string_view base64);

// The statement, key ids and versions are shared with the service.
using release::compareVersions;
using release::isVersion;
using release::keyIdOf;
using release::statement;
using release::toHex;

// The 64-byte signature from its base64 text.
Result<std::array<unsigned char, kSignatureSize>> parseSignature(std::string_view base64);

// Success when `signatureBase64` is `key`'s signature of `text`.
Status verify(const UpdateKey& key, std::string_view text, std::string_view signatureBase64);

// Standard base64 (with padding) of `size` bytes, and its decoding (fails on
// anything that is not exactly such text).
std::string toBase64(const unsigned char* data, size_t size);
Result<std::string> fromBase64(std::string_view text);

// Starts libsodium (safe to call more than once); false when it cannot start.
bool sodiumReady();

}  // namespace orv::update
