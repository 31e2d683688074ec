// sign-update: makes update signing keys and signs update bundles.
//
//   sign-update keygen --secret FILE
//       writes a new secret key (base64) to FILE, created with mode 0600,
//       and prints the public-key setting (base64 of the 32-byte key).
//   sign-update sign --secret FILE --target T --arch A --version V --file BUNDLE
//       prints the base64 signature of the bundle's statement.
//   sign-update keyid --public KEY
//       prints the key id the manifests carry for KEY.
//
// The statement binds the target, architecture, version and the bundle's
// SHA-512, so a signature is only valid for the build it was made for.
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "update/signature.h"

namespace {

using orv::update::toBase64;

int usage() {
  std::fprintf(stderr,
               "usage: sign-update keygen --secret FILE\n"
               "       sign-update sign --secret FILE --target T --arch A --version V --file BUNDLE\n"
               "       sign-update keyid --public KEY\n");
  return 2;
}

int failWith(const std::string& text) {
  std::fprintf(stderr, "sign-update: %s\n", text.c_str());
  return 1;
}

// "--name value" pairs; false on anything else.
bool readOptions(int argc, char** argv, std::map<std::string, std::string>& out) {
  for (int i = 2; i < argc; i += 2) {
    std::string name = argv[i];
    if (name.rfind("--", 0) != 0 || i + 1 >= argc) return false;
    out[name.substr(2)] = argv[i + 1];
  }
  return true;
}

int keygen(const std::string& path) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  std::string text = toBase64(sk, sizeof sk) + "\n";
  sodium_memzero(sk, sizeof sk);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failWith("cannot create " + path + " (it must not exist yet)");
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  sodium_memzero(text.data(), text.size());
  ::close(fd);
  if (!written) {
    ::unlink(path.c_str());
    return failWith("cannot write " + path);
  }
  std::printf("%s\n", toBase64(pk, sizeof pk).c_str());
  return 0;
}

int sign(std::map<std::string, std::string>& o) {
  for (const char* need : {"secret", "target", "arch", "version", "file"})
    if (!o.count(need)) return usage();
  std::ifstream keyFile(o["secret"]);
  std::string keyText;
  if (!keyFile || !std::getline(keyFile, keyText)) return failWith("cannot read " + o["secret"]);
  auto sk = orv::update::fromBase64(keyText);
  if (!sk.ok || sk.value.size() != crypto_sign_SECRETKEYBYTES) return failWith("the secret key file is malformed");

  std::ifstream bundle(o["file"], std::ios::binary);
  if (!bundle) return failWith("cannot read " + o["file"]);
  crypto_hash_sha512_state hash;
  crypto_hash_sha512_init(&hash);
  std::vector<char> buf(1 << 20);
  while (bundle) {
    bundle.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    crypto_hash_sha512_update(&hash, reinterpret_cast<unsigned char*>(buf.data()),
                              static_cast<unsigned long long>(bundle.gcount()));
  }
  if (bundle.bad()) return failWith("cannot read " + o["file"]);
  unsigned char digest[crypto_hash_sha512_BYTES];
  crypto_hash_sha512_final(&hash, digest);

  std::string text =
      orv::update::statement(o["target"], o["arch"], o["version"], orv::update::toHex(digest, sizeof digest));
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       reinterpret_cast<const unsigned char*>(sk.value.data()));
  sodium_memzero(sk.value.data(), sk.value.size());
  std::printf("%s\n", toBase64(sig, sizeof sig).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || sodium_init() < 0) return usage();
  std::string verb = argv[1];
  std::map<std::string, std::string> o;
  if (!readOptions(argc, argv, o)) return usage();
  if (verb == "keygen" && o.count("secret")) return keygen(o["secret"]);
  if (verb == "sign") return sign(o);
  if (verb == "keyid" && o.count("public")) {
    auto key = orv::update::parseUpdateKey(o["public"]);
    if (!key.ok) return failWith(key.error);
    std::printf("%s\n", key.value.id.c_str());
    return 0;
  }
  return usage();
}
