// Upload benchmark (in-process service): a 90 MB clip through
// POST /api/projects/{id}/assets against a raw POST of the same bytes to a
// no-op route added to this run only (target: the upload keeps at least 0.5x
// the sink's throughput), and the service's peak memory growth during the
// upload against the clip's size.
// The clip is a short MP4 followed by a "free" box, so the file has the size
// of a large upload while probing it stays quick: the figure measures the
// transport, Base64 decoding, checks and storing.
// usage: orvane-upload-bench
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "app/service.hpp"
#include "sim/clip.hpp"

namespace {

namespace fs = std::filesystem;

// Peak resident memory of this process in KiB, read from the VmHWM line of the kernel's status
// file. substr(6) skips the label, and stol passes over the leading blanks and stops before the
// unit. Returns 0 if the line is not found.
long peak_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Writing 5 to clear_refs makes Linux reset the peak to the current resident size. Without it, a
// later phase would be hidden under the highest peak of an earlier one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The libsodium length includes a closing NUL, which pop_back removes so that it does not end up
// in the JSON. Three input bytes give a length of 5: four characters and the NUL.
std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

// Wall time of one call of f. Callers keep the smallest of several rounds, which filters out
// passing disturbances.
template <class F>
double seconds(F f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  if (sodium_init() < 0) return 1;
  char tmpl[] = "/tmp/orv-upload-bench-XXXXXX";
  // mkdtemp replaces the X characters in place, so tmpl holds the real folder name afterwards.
  if (!mkdtemp(tmpl)) return 1;
  fs::path dir = tmpl;
  orv::Config cfg;
  cfg.data_dir = (dir / "data").string();
  cfg.port = 0;
  cfg.host = "127.0.0.1";
  cfg.password_cost = orv::PasswordCost::Fast;
  int rc = 0;
  {
    // The inner block ends the service's life before its data folder is removed below.
    orv::Service svc(cfg);
    // Asks for member access like a signed-in route, and reads the full body but only reports its
    // size. The limit of 150 << 20 is 157,286,400 bytes, enough for the roughly 120 MB that 90 MB
    // becomes in Base64.
    svc.router().post("/api/bench/sink", {.access = orv::http::Access::Member, .max_body = 150u << 20},
                      [](orv::http::Call& c) {
                        return orv::Json{{"size", c.req.body.size()}};
                      });
    svc.bind();
    std::thread runner([&] { svc.run(); });
    httplib::Client c("127.0.0.1", svc.port());
    // Generous timeouts, because a single request here carries a body of over 100 MB.
    c.set_read_timeout(300);
    c.set_write_timeout(300);
    for (int i = 0; i < 200 && !c.Get("/api/health"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto reg = c.Post("/api/register",
                      orv::Json{{"orgName", "Bench Films"},
                                {"nick", "bench"},
                                {"email", "bench@example.test"},
                                {"password", "bench-password-1"}}
                          .dump(),
                      "application/json");
    std::string token = reg ? orv::Json::parse(reg->body, nullptr, false).value("token", "") : "";
    httplib::Headers auth = {{"Authorization", "Bearer " + token}};
    auto proj = c.Post("/api/projects", auth, orv::Json{{"name", "Bench"}}.dump(), "application/json");
    std::string pid = proj ? orv::Json::parse(proj->body, nullptr, false).value("id", "") : "";
    if (token.empty() || pid.empty()) {
      std::fprintf(stderr, "could not sign in or make a project: %s\n", reg ? reg->body.c_str() : "no answer");
      rc = 1;
    } else {
      orv::sim::encode_clip({"bench", 1, "stills", {640, 360}, 3, false, orv::sim::ClipFormat::Mp4}, dir / "c.mp4");
      std::ifstream in(dir / "c.mp4", std::ios::binary);
      std::string clip{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      const size_t target = 90u * 1000 * 1000;
      // The box fills the clip up to exactly 90,000,000 bytes, so the encoded clip has to be
      // smaller than that by at least the 8 header bytes.
      uint32_t pad = static_cast<uint32_t>(target - clip.size());
      std::string box(4, '\0');
      // MP4 box sizes are big-endian, so the highest byte goes first: the shifts are 24, 16, 8 and
      // 0.
      for (int i = 0; i < 4; ++i) box[i] = static_cast<char>((pad >> (24 - 8 * i)) & 0xFF);
      // A box's size counts its own 8-byte header, hence pad - 8 zeros. For a clip of 100,000
      // bytes pad is 89,900,000, made of 4 size bytes, "free" and 89,899,992 zeros.
      clip += box + "free" + std::string(pad - 8, '\0');
      std::string body =
          orv::Json{{"name", "bench clip"}, {"category", "other"}, {"base64", b64(clip)}, {"mime", "video/mp4"}}.dump();
      // Size of the JSON body as sent, about a third more than the clip because of Base64. Both
      // throughputs use it.
      const double mb = static_cast<double>(body.size()) / 1e6;

      // Starts far above any real time, so the first round always replaces it.
      double sink = 1e9, upload = 1e9;
      reset_peak();
      // Taken after body and clip are built, so their memory is part of the baseline and not of
      // the growth.
      long sink_base = peak_kib();
      for (int round = 0; round < 3; ++round) {
        sink = std::min(sink, seconds([&] { c.Post("/api/bench/sink", auth, body, "application/json"); }));
      }
      long sink_grown = peak_kib() - sink_base;
      // A fresh baseline, so that the upload's growth is not measured from the sink's peak.
      reset_peak();
      long base = peak_kib();
      for (int round = 0; round < 3; ++round) {
        upload = std::min(upload, seconds([&] {
                            auto r = c.Post("/api/projects/" + pid + "/assets", auth, body, "application/json");
                            if (!r || r->status != 200)
                              std::fprintf(stderr, "upload failed: %s\n", r ? r->body.c_str() : "no answer");
                          }));
      }
      long grown = peak_kib() - base;
      // Both requests send the same body, so the throughput ratio reduces to sink time over upload
      // time: 0.4 s against 0.5 s gives 0.80x.
      std::printf(
          "upload: %.1f MB body in %.2f s (%.1f MB/s) vs no-op sink %.2f s (%.1f MB/s) — %.2fx the sink's throughput "
          "(target >= 0.5x)\n",
          mb, upload, mb / upload, sink, mb / sink, sink / upload);
      // The growth is in KiB, so it is multiplied by 1024 before being divided by the clip's
      // bytes.
      std::printf(
          "memory: peak grew %.1f MB during the upload of a %.1f MB clip (%.2fx the clip) against %.1f MB for the "
          "same body sent to the no-op sink (both figures include the client's own copies in this process)\n",
          grown / 1024.0, clip.size() / 1e6, grown * 1024.0 / static_cast<double>(clip.size()), sink_grown / 1024.0);
    }
    // The runner thread uses svc by reference, so it has to be stopped and joined before the block
    // ends.
    svc.stop();
    runner.join();
  }
  fs::remove_all(dir);
  return rc;
}
