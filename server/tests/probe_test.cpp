// The prober and converter for uploaded clips: a table of files, valid,
// unusual and hostile, and what each gives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sim/clip.hpp"
#include "sim/probe.hpp"

namespace orv::sim {
namespace {

namespace fs = std::filesystem;

// Owns one temporary directory for the length of a test. The helpers write into it and answer
// paths, and destruction removes the lot, so no path may be used once the fixture is gone.
struct Fixtures {
  fs::path dir;
  Fixtures() {
    char tmpl[] = "/tmp/orv-probe-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
    // array and not a pointer to a literal.
    dir = mkdtemp(tmpl);
  }
  ~Fixtures() {
    // With an error_code a failed removal is ignored; the throwing form could end the whole test
    // program from inside a destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path ours(const std::string& name, Size size, double seconds, ClipFormat f, bool audio = false) {
    fs::path p = dir / name;
    encode_clip({"probe", 1, "stills", size, seconds, audio, f}, p);
    return p;
  }
  // A file made by the ffmpeg tool from its own test source.
  fs::path tool(const std::string& name, const std::string& codec_args) {
    // The name and the arguments are pasted into a shell command, so the name must hold no spaces
    // or shell characters. The source runs for one second, which is the length the table expects
    // of these files.
    fs::path p = dir / name;
    std::string cmd =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=24 -t 1 " + codec_args + " " + p.string();
    // A failed run answers an empty path. The tests assert on that before probing, so a codec the
    // tool lacks shows up as a fixture problem and not as a refused clip.
    return std::system(cmd.c_str()) == 0 ? p : fs::path();
  }
  fs::path bytes(const std::string& name, const std::string& data) {
    fs::path p = dir / name;
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // its path is returned.
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Probe, TableOfFiles) {
  Fixtures f;
  fs::path valid = f.ours("valid.mp4", {320, 180}, 2, ClipFormat::Mp4, true);
  std::string whole = read_all(valid);
  std::string random(200000, '\0');
  // The noise is computed from the index, so each run probes the same bytes: i = 0 gives 0, and i
  // = 1 gives 2654435761 >> 13 = 324027, whose low byte is 187.
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 13);

  struct Case {
    const char* label;
    fs::path file;
    double seconds;  // expected length (when accepted)
    bool needs_preview;
    const char* refusal;  // part of the refusal text, or "" when accepted
  };
  // Building the table makes the files, so encoding is not part of the time measured below. The
  // two y4m rows hold 4096 bytes of pixels under headers that claim far more: 8000 x 8000 in 4:2:0
  // is 96,000,000 bytes a frame.
  const Case cases[] = {
      {"H.264 MP4", valid, 2, false, ""},
      {"QuickTime", f.tool("qt.mov", "-c:v libx264 -pix_fmt yuv420p"), 1, true, ""},
      {"VP9 WebM", f.ours("vp9.webm", {320, 180}, 1, ClipFormat::Webm), 1, false, ""},
      {"HEVC MP4", f.tool("hevc.mp4", "-c:v libx265 -tag:v hvc1 -x265-params log-level=none"), 1, true, ""},
      {"VP9 in MP4", f.tool("vp9.mp4", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8"), 1, true, ""},
      {"4:4:4 H.264", f.tool("yuv444.mp4", "-c:v libx264 -pix_fmt yuv444p"), 1, true, ""},
      {"31 s clip", f.ours("long.mp4", {160, 90}, 31, ClipFormat::Mp4), 0, false, "longer than 30 seconds"},
      {"truncated", f.bytes("cut.mp4", whole.substr(0, whole.size() / 2)), 0, false, "truncated or damaged"},
      {"random bytes", f.bytes("noise.mp4", random), 0, false, "not a clip"},
      {"100000 x 100000 header",
       f.bytes("huge.y4m", "YUV4MPEG2 W100000 H100000 F24:1 Ip A1:1 C420jpeg\nFRAME\n" + std::string(4096, '\x80')), 0,
       false, "not a clip"},
      {"8000 x 8000 header",
       f.bytes("big.y4m", "YUV4MPEG2 W8000 H8000 F24:1 Ip A1:1 C420jpeg\nFRAME\n" + std::string(4096, '\x80')), 0,
       false, "too large"},
      {"empty file", f.bytes("empty.mp4", ""), 0, false, "not a clip"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.file.empty()) << c.label << ": the ffmpeg tool could not make the fixture";
    auto start = std::chrono::steady_clock::now();
    try {
      ClipInfo info = probe_clip(c.file);
      EXPECT_STREQ(c.refusal, "") << c.label << " was accepted";
      EXPECT_NEAR(info.seconds, c.seconds, 0.1) << c.label;
      EXPECT_EQ(info.needs_preview, c.needs_preview)
          << c.label << " (" << info.container << ", " << info.video_codec << ", " << info.pixel_format << ")";
    } catch (const EngineError& e) {
      // This check is needed beside the next one: searching for an empty refusal finds it at
      // position 0, so an accepted-file row that was refused would otherwise pass.
      EXPECT_NE(std::string(c.refusal), "") << c.label << " refused: " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << c.label << ": " << e.what();
    }
    // Placed after the try block, the limit holds for accepted and refused files alike.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << c.label;
  }
}

TEST(Probe, ConvertedPreviewIsPlayableH264) {
  Fixtures f;
  fs::path hevc = f.tool("hevc.mp4", "-c:v libx265 -tag:v hvc1 -x265-params log-level=none");
  ASSERT_FALSE(hevc.empty());
  fs::path out = f.dir / "preview.mp4";
  convert_clip(hevc, out);
  ClipInfo info = probe_clip(out);
  EXPECT_EQ(info.container, "mp4");
  EXPECT_EQ(info.video_codec, "h264");
  EXPECT_FALSE(info.needs_preview);
  // The preview keeps the 320 x 240 of the source; conversion does not scale it.
  EXPECT_EQ(info.size, (Size{320, 240}));
  EXPECT_NEAR(info.seconds, 1, 0.1);

  // A decode-time limit ends work on a file that takes too long.
  ProbeLimits tight;
  // The same source converted without trouble above, so a throw here comes from the limit and not
  // from the file.
  tight.max_time = std::chrono::milliseconds(0);
  EXPECT_THROW(convert_clip(hevc, f.dir / "never.mp4", tight), EngineError);
}

}  // namespace
}  // namespace orv::sim
