// The recorder's encoder on a 5-second sequence of 1280 × 720 JPEG frames
// (30 fps, quality 90, a moving test picture), each run against baselines
// measured in the same run:
//  - real time: the sequence's length over the time the recorder took
//    (target at least 2×);
//  - gst-launch-1.0 with the same elements and settings reading the same
//    files (target at most 1.1× its time);
//  - the same through vp8enc, the other codec WebM takes: the recorder uses
//    the faster of the two on this machine (VP9).
// Runs alternate, RUNS times each (default 1); medians are printed.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/encoder.h"
#include "media/recorder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 150;

int shell(const std::string& command) {
  int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The encoder's settings, as the recorder sets them for this size.
std::string encoderSettings(const char* encoder) {
  long long bitrate = std::min<long long>(8'000'000, 5LL * kWidth * kHeight);
  return std::string(encoder) +
         " deadline=1 threads=2 cpu-used=4 keyframe-max-dist=30 target-bitrate=" + std::to_string(bitrate);
}

double recorderRun(const std::vector<std::string>& frames, const fs::path& tmp) {
  orv::media::Recorder rec(orv::media::RecorderSettings{tmp / "rec"});
  auto start = Clock::now();
  auto id = rec.open(kWidth, kHeight, 30);
  if (!id) {
    std::fprintf(stderr, "bench-recorder: %s\n", id.error.c_str());
    std::exit(1);
  }
  for (int i = 0; i < kFrames; ++i) {
    auto a = rec.frame(id.value, i * 1000.0 / 30, frames[static_cast<size_t>(i)]);
    if (a.status != 202) {
      std::fprintf(stderr, "bench-recorder: frame %d refused: %s\n", i, a.error.c_str());
      std::exit(1);
    }
  }
  auto take = rec.close(id.value);
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  if (!take || take.value.frames != kFrames) {
    std::fprintf(stderr, "bench-recorder: the take failed: %s\n", take.error.c_str());
    std::exit(1);
  }
  return s;
}

double launchRun(const fs::path& dir, const fs::path& out, const char* encoder) {
  std::string cmd = "gst-launch-1.0 -q multifilesrc location='" + (dir / "f%05d.jpg").string() +
                    "' caps='image/jpeg,width=1280,height=720,framerate=30/1' ! jpegdec ! videoconvert ! " +
                    encoderSettings(encoder) + " ! webmmux ! filesink location='" + out.string() + "' >/dev/null";
  auto start = Clock::now();
  if (shell(cmd) != 0) {
    std::fprintf(stderr, "bench-recorder: gst-launch-1.0 failed (%s)\n", encoder);
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  int runs = std::getenv("RUNS") ? std::atoi(std::getenv("RUNS")) : 1;
  char tmpl[] = "/tmp/orv-bench-rec-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  fs::path tmp = tmpl;
  fs::path dir = tmp / "frames";
  fs::create_directories(dir);
  std::string make = "gst-launch-1.0 -q videotestsrc num-buffers=" + std::to_string(kFrames) +
                     " pattern=ball ! video/x-raw,width=1280,height=720,framerate=30/1 ! jpegenc quality=90 ! "
                     "multifilesink location='" +
                     (dir / "f%05d.jpg").string() + "' >/dev/null";
  if (shell(make) != 0) {
    std::fprintf(stderr, "bench-recorder: could not make the frames (gst-launch-1.0)\n");
    return 1;
  }
  std::vector<std::string> frames;
  size_t bytes = 0;
  for (int i = 0; i < kFrames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.jpg", i);
    frames.push_back(readFile(dir / name));
    bytes += frames.back().size();
  }
  std::printf("recorder: %d frames of %dx%d, %.0f kB each on average\n", kFrames, kWidth, kHeight,
              bytes / 1024.0 / kFrames);

  std::vector<double> ours, vp9, vp8;
  for (int r = 0; r < runs; ++r) {
    ours.push_back(recorderRun(frames, tmp));
    vp9.push_back(launchRun(dir, tmp / "vp9.webm", "vp9enc"));
    vp8.push_back(launchRun(dir, tmp / "vp8.webm", "vp8enc"));
  }
  double length = kFrames / 30.0;
  double o = median(ours), l = median(vp9), e = median(vp8);
  std::printf("recorder:   %.2f s for %.0f s of video -> %.2fx real time (target >= 2x)\n", o, length, length / o);
  std::printf("gst-launch: %.2f s (vp9)  -> the recorder takes %.2fx its time (target <= 1.1x)\n", l, o / l);
  std::printf("gst-launch: %.2f s (vp8, same settings) -> %.2fx real time\n", e, length / e);
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return 0;
}
