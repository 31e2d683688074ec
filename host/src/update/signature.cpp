/*
 * Decodes base64 update keys and signatures into fixed-size arrays and checks a detached signature
 * against a text. parseUpdateKey and parseSignature both go through fromBase64 and then insist on
 * the exact byte count before copying. parseUpdateKey and verify start libsodium first and fail
 * when it cannot start.
 */
#include "update/signature.h"

#include <sodium.h>

namespace orv::update {

bool sodiumReady() { return sodium_init() >= 0; }

std::string toBase64(const unsigned char* data, size_t size) {
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

Result<std::string> fromBase64(std::string_view text) {
  // Every 4 characters give 3 bytes and the extra 3 cover a partial group: 44 characters reserve
  // 36 bytes, of which a key uses 32.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // With an end pointer passed, libsodium can succeed after stopping at a character it does not
  // know, so the place it stopped must also be the end of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return fail("not base64 text");
  out.resize(len);
  return out;
}

Result<UpdateKey> parseUpdateKey(std::string_view base64) {
  if (!sodiumReady()) return fail("could not start the signature library");
  auto raw = fromBase64(base64);
  if (!raw.ok || raw.value.size() != kPublicKeySize) return fail("the update key is not a base64 32-byte key");
  UpdateKey key;
  std::copy(raw.value.begin(), raw.value.end(), key.bytes.begin());
  key.id = keyIdOf(key.bytes.data(), key.bytes.size());
  return key;
}

Result<std::array<unsigned char, kSignatureSize>> parseSignature(std::string_view base64) {
  auto raw = fromBase64(base64);
  if (!raw.ok || raw.value.size() != kSignatureSize) return fail("the update's signature is malformed");
  std::array<unsigned char, kSignatureSize> sig{};
  std::copy(raw.value.begin(), raw.value.end(), sig.begin());
  return sig;
}

Status verify(const UpdateKey& key, std::string_view text, std::string_view signatureBase64) {
  if (!sodiumReady()) return fail("could not start the signature library");
  auto sig = parseSignature(signatureBase64);
  if (!sig.ok) return sig.failure();
  if (crypto_sign_verify_detached(sig.value.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                  key.bytes.data()) != 0)
    return fail("the update's signature does not match");
  return Status::success();
}

}  // namespace orv::update
