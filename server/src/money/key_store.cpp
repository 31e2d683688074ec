/*
 * Seals provider keys with libsodium's secretbox before they reach the database and opens them
 * again on request. store_key() and open_key() both get the secret from load_secret(), which makes
 * the secret file at first need, and both wipe their copy after use. The stored text is base64 of
 * one buffer holding the nonce, the authentication tag and the ciphertext, and both functions rely
 * on that layout. Rows sealed under one secret file cannot be opened with another.
 */
#include "money/key_store.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "money/keys.hpp"

namespace orv::money {

namespace {

using Secret = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Owns one descriptor and closes it on every way out, including the throws in load_secret().
// Copying is deleted because two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Held across the whole read-or-create in load_secret(), so two threads of this process cannot
// both find the file missing and both try to make it.
std::mutex& secret_mutex() {
  static std::mutex m;
  return m;
}

bool read_all(int fd, unsigned char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, out + got, n - got);
    // End of file before n bytes counts as failure, so a short secret file is refused instead of
    // being used with a tail of zeros.
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// The data folder's secret: read from its file, or made once (the file is
// created exclusively with mode 0600, so it is never readable by others).
Secret load_secret(const std::string& data_dir) {
  std::lock_guard lock(secret_mutex());
  std::string path = (std::filesystem::path(data_dir) / "platform-keys.secret").string();
  Secret s{};
  Fd existing(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (existing.get() >= 0) {
    if (!read_all(existing.get(), s.data(), s.size()))
      throw std::runtime_error("the key store's secret file is damaged");
    return s;
  }
  randombytes_buf(s.data(), s.size());
  // O_EXCL makes this fail when the file exists but could not be opened above; overwriting it
  // would lose the secret that stored keys depend on.
  Fd created(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
  if (created.get() < 0) throw std::runtime_error("cannot create the key store's secret file");
  // The secret's bytes are flushed to disk before the caller seals anything under it.
  if (::write(created.get(), s.data(), s.size()) != static_cast<ssize_t>(s.size()) || ::fsync(created.get()) != 0)
    throw std::runtime_error("cannot write the key store's secret file");
  return s;
}

std::string to_base64(const std::vector<unsigned char>& bytes) {
  // The length includes the terminating NUL: 80 bytes need 108 characters, so 109 here.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::vector<unsigned char>> from_base64(const std::string& text) {
  // Base64 text decodes to fewer bytes than it has characters, so this is room enough; `len` then
  // gives the true size.
  std::vector<unsigned char> out(text.size());
  size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

}  // namespace

void store_key(db::Connection& db, const std::string& data_dir, const std::string& provider, const std::string& key,
               const std::string& updated) {
  Secret secret = load_secret(data_dir);
  // A 40-character key takes 24 bytes of nonce, 16 of tag and 40 of ciphertext, 80 in all.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + key.size());
  // Each store draws a new nonce, since using one twice under the same secret would break the
  // cipher's secrecy.
  randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(key.data()),
                        key.size(), box.data(), secret.data());
  sodium_memzero(secret.data(), secret.size());
  db.exec(
      "INSERT INTO platform_keys (provider, secret, masked, updated) VALUES (?, ?, ?, ?) "
      "ON CONFLICT(provider) DO UPDATE SET secret = excluded.secret, masked = excluded.masked, updated = "
      "excluded.updated",
      provider, to_base64(box), mask_key(key), updated);
}

std::optional<std::string> open_key(db::Connection& db, const std::string& data_dir, const std::string& provider) {
  auto q = db.query("SELECT secret FROM platform_keys WHERE provider = ?", provider);
  if (!q.step()) return std::nullopt;
  auto box = from_base64(q.text(0));
  // Fewer than 24 + 16 = 40 bytes cannot be a sealed key, and the subtraction below would wrap
  // around.
  if (!box || box->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  Secret secret = load_secret(data_dir);
  std::string plain(box->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  int bad = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                       box->data() + crypto_secretbox_NONCEBYTES,
                                       box->size() - crypto_secretbox_NONCEBYTES, box->data(), secret.data());
  sodium_memzero(secret.data(), secret.size());
  // The tag did not verify: the stored bytes were altered or sealed under another secret.
  if (bad != 0) return std::nullopt;
  return plain;
}

}  // namespace orv::money
