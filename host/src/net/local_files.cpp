/*
 * Answers GET requests made of the secret followed by an absolute file path, on a thread of its
 * own. start makes the secret, registers the handler and binds the port before it launches that
 * thread, so origin and prefix are meaningful only after start has succeeded. The handler checks
 * the secret, then the resolved path against the roots, and streams the file in pieces; its
 * refusals are all the same 404.
 */
#include "net/local_files.h"

#include <httplib.h>
#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "assets/asset_table.h"

namespace fs = std::filesystem;

namespace orv {

struct LocalFiles::Impl {
  // Held by reference, so the RootSet must outlive this object.
  const RootSet& roots;
  std::string allowOrigin;
  std::string secret;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  Impl(const RootSet& r, std::string o) : roots(r), allowOrigin(std::move(o)) {}
};

namespace {

std::string randomSecret() {
  unsigned char raw[24];
  randombytes_buf(raw, sizeof raw);
  // 24 bytes become 48 lowercase hex digits and a closing zero, which fits the [0-9a-f]+ part of
  // the route.
  char hex[sizeof raw * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return hex;
}

// The per-launch secret, compared in constant time.
bool secretMatches(const std::string& given, const std::string& secret) {
  // sodium_memcmp reads the same number of bytes from both sides, so the sizes must be found equal
  // first.
  return given.size() == secret.size() && sodium_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

}  // namespace

LocalFiles::LocalFiles(const RootSet& roots, std::string allowOrigin)
    : impl_(std::make_unique<Impl>(roots, std::move(allowOrigin))) {}

LocalFiles::~LocalFiles() {
  if (impl_->thread.joinable()) {
    // stop() does nothing before the listening loop has begun, and the loop
    // would then never end: wait (briefly) for it to begin.
    for (int i = 0; i < 500 && !impl_->server.is_running(); ++i) {
      // 500 rounds of 2 ms limit the wait to about one second.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    impl_->server.stop();
    // The thread uses the server inside impl_, so it has to end before impl_ is destroyed.
    impl_->thread.join();
  }
}

bool LocalFiles::start() {
  if (sodium_init() < 0) return false;
  impl_->secret = randomSecret();
  Impl* im = impl_.get();
  // "/ab12/home/u/a.mp4" splits into "ab12" and "/home/u/a.mp4"; the second group keeps its slash
  // and so stays absolute.
  im->server.Get(R"(/([0-9a-f]+)(/.*))", [im](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Access-Control-Allow-Origin", im->allowOrigin);
    if (!secretMatches(req.matches[1], im->secret)) {
      res.status = 404;
      return;
    }
    std::error_code ec;
    // Resolves links and ".." before the roots check, so the check sees the file's real place. A
    // missing file sets ec.
    fs::path real = fs::canonical(fs::path(std::string(req.matches[2])), ec);
    if (ec || !im->roots.rootOf(real) || !fs::is_regular_file(real, ec)) {
      res.status = 404;
      return;
    }
    auto size = fs::file_size(real, ec);
    if (ec) {
      res.status = 404;
      return;
    }
    // Shared with the content provider, which runs after this handler has returned and still needs
    // the open file.
    auto file = std::make_shared<std::ifstream>(real, std::ios::binary);
    res.set_content_provider(size, assets::mimeFor(real.string()),
                             [file](size_t offset, size_t length, httplib::DataSink& sink) {
                               char buf[65536];
                               file->seekg(static_cast<std::streamoff>(offset));
                               size_t left = length;
                               while (left > 0 && *file) {
                                 // A length of 100000 is sent as 65536 and then 34464 bytes.
                                 file->read(buf, static_cast<std::streamsize>(std::min(left, sizeof buf)));
                                 auto n = static_cast<size_t>(file->gcount());
                                 if (n == 0 || !sink.write(buf, n)) return false;
                                 left -= n;
                               }
                               return left == 0;
                             });
  });
  // The library's default options add SO_REUSEPORT, which would let another
  // process of the user bind the same port and receive requests (and the
  // secret in their paths). The socket keeps the system's defaults.
  im->server.set_socket_options([](socket_t) {});
  im->port = im->server.bind_to_any_port("127.0.0.1");
  if (im->port <= 0) return false;
  im->thread = std::thread([im] { im->server.listen_after_bind(); });
  return true;
}

std::string LocalFiles::origin() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
std::string LocalFiles::prefix() const { return origin() + "/" + impl_->secret; }

}  // namespace orv
