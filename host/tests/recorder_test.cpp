// The canvas recorder: stamped JPEG frames in, a 30 fps WebM out (read back
// with ffprobe and ffmpeg), its refusals, its queue and its temporary files;
// and the licence guard over the host binary and the encoder's elements.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "commands/host_context.h"
#include "media/encoder.h"
#include "media/recorder.h"
#include "media/timeline.h"
#include "support/temp_dir.h"

using namespace orv;
using orv::test::TempDir;

namespace {

using Rgb = std::array<int, 3>;
// The three test colours lie far apart, so a tolerance of 30 per channel cannot mistake one for
// another: red and blue differ by 190 in the red channel, green and blue by 160 in the green.
constexpr Rgb kRed{220, 30, 30};
constexpr Rgb kGreen{30, 200, 40};
constexpr Rgb kBlue{30, 40, 220};

// Builds the picture in memory and encodes it at quality 90. With `noise` set, `c` is ignored and
// the pixels come from a generator with a fixed seed, so the same size gives the same picture on
// each call. Noise compresses badly, which is how the tests get large bodies from small pictures.
std::string jpeg(int w, int h, Rgb c, bool noise = false) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  guchar* px = gdk_pixbuf_get_pixels(pb);
  // Rows may be padded, so a pixel is found through the stride and not through w * 3.
  int stride = gdk_pixbuf_get_rowstride(pb);
  unsigned seed = 7;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < 3; ++k) {
        seed = seed * 1103515245u + 12345u;
        // Noise takes bits 16 to 23 of the seed, because the low bits of such a generator repeat
        // after very short periods.
        px[y * stride + x * 3 + k] = static_cast<guchar>(noise ? (seed >> 16) & 0xFF : c[k]);
      }
    }
  }
  // The pixbuf library allocates this buffer. It is copied into `out` by length, since JPEG data
  // holds zero bytes, and then freed here.
  gchar* buf = nullptr;
  gsize len = 0;
  gdk_pixbuf_save_to_buffer(pb, &buf, &len, "jpeg", nullptr, "quality", "90", nullptr);
  std::string out(buf, len);
  g_free(buf);
  g_object_unref(pb);
  return out;
}

// Returns what the command wrote to its standard output, byte for byte, so it also carries raw
// video. The exit status is dropped: a command that cannot run shows up as empty text, which the
// callers' expectations then reject.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// A finished take as a player sees it: its frames (each averaged down to one
// colour), its frame rate and its duration.
struct Probed {
  std::vector<Rgb> frames;
  std::string rate;
  double duration = 0;
};

// Runs ffprobe twice, for the rate and the duration, and ffmpeg once to decode the whole file.
Probed probe(const std::filesystem::path& file) {
  Probed p;
  // The quotes keep a path with spaces together as one shell argument.
  std::string q = "'" + file.string() + "'";
  p.rate = run("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 " + q);
  while (!p.rate.empty() && std::isspace(static_cast<unsigned char>(p.rate.back()))) p.rate.pop_back();
  // Empty output turns into 0 here, so a file that cannot be read fails the duration comparison.
  p.duration = std::atof(run("ffprobe -v error -show_entries format=duration -of csv=p=0 " + q).c_str());
  // Scaling to 1x1 makes ffmpeg average each frame, and rgb24 stores a pixel in three bytes, so a
  // take of 60 frames arrives as 180 bytes.
  std::string raw = run("ffmpeg -v error -i " + q + " -vf scale=1:1 -f rawvideo -pix_fmt rgb24 -");
  // The bound is written as an addition because `raw.size() - 3` would wrap around on empty
  // output. An incomplete last pixel is dropped.
  for (size_t i = 0; i + 3 <= raw.size(); i += 3) {
    // Plain char may be signed, in which case a channel value of 220 would otherwise become -36.
    p.frames.push_back({static_cast<unsigned char>(raw[i]), static_cast<unsigned char>(raw[i + 1]),
                        static_cast<unsigned char>(raw[i + 2])});
  }
  return p;
}

// Compares channel by channel with a tolerance of 30, since JPEG, the video encoding and the
// colour conversions each shift the values a little.
bool near(Rgb a, Rgb b) {
  for (int k = 0; k < 3; ++k) {
    if (std::abs(a[k] - b[k]) > 30) return false;
  }
  return true;
}

// Writes the take that `id` closed to a file the probe can read.
std::filesystem::path readBack(media::Recorder& rec, const std::string& id, const std::filesystem::path& to) {
  // The descriptor belongs to this function, which closes it after reading. A refused take is
  // reported with EXPECT, as ASSERT cannot be used in a function that returns a value, so the
  // steps below test `fd.ok` again.
  auto fd = rec.takeFile(id);
  EXPECT_TRUE(fd.ok) << fd.error;
  std::string data;
  char buf[65536];
  ssize_t n;
  while (fd.ok && (n = ::read(fd.value, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
  if (fd.ok) ::close(fd.value);
  orv::test::writeAll(to, data);
  return to;
}

// A recorder with its own temporary folder. The folders are declared before `rec`, so they exist
// when it is built and are removed after it is destroyed. `out` is separate so that a file read
// back there does not count as a leftover in `tmp`.
struct Recording {
  TempDir tmp;
  TempDir out;
  media::Recorder rec;
  // The defaults, 64 MiB of queue memory and 8 MiB per body, are far above what the small pictures
  // need. Tests of the limits pass smaller values.
  explicit Recording(std::size_t memoryLimit = 64u << 20, std::size_t bodyLimit = 8u << 20)
      : rec(media::RecorderSettings{tmp.path(), memoryLimit, bodyLimit, std::chrono::milliseconds(30'000)}) {}
  bool tempEmpty() const { return orv::test::entries(tmp.path()).empty(); }
};

// --- Timing: where each stamped frame lands on the 30 fps timeline. ---

struct TimelineCase {
  const char* name;
  std::vector<double> stamps;     // ms; frame k carries the tag "k"
  std::vector<std::string> want;  // the tag at each output index
  int skipped;
};

TEST(RecorderTimeline, PlacesStampedFramesOnThirtyFramesASecond) {
  const TimelineCase cases[] = {
      {"evenly spaced", {0, 33.4, 66.7, 100}, {"0", "1", "2", "3"}, 0},
      {"a gap repeats the previous frame", {0, 100, 133.4}, {"0", "0", "0", "1", "2"}, 0},
      {"a later frame for the same index replaces the earlier", {0, 10, 33.3}, {"1", "2"}, 0},
      {"a stamp that goes backwards is skipped", {0, 100, 50, 133.3}, {"0", "0", "0", "1", "3"}, 1},
      {"the first frame fills the start", {66.7, 100}, {"0", "0", "0", "1"}, 0},
      {"a negative stamp is skipped", {-5, 0}, {"1"}, 1},
  };
  for (const auto& c : cases) {
    media::Timeline t;
    std::vector<media::Placed> out;
    for (size_t k = 0; k < c.stamps.size(); ++k) {
      (void)t.add(c.stamps[k], std::make_shared<const std::string>(std::to_string(k)), out);
    }
    // The output is examined after `finish`, because until then a later stamp may still replace
    // the frame at the last index.
    t.finish(out);
    std::vector<std::string> got;
    for (size_t i = 0; i < out.size(); ++i) {
      // Index and position must agree, which proves that the timeline starts at 0 and has neither
      // holes nor repeated indexes.
      EXPECT_EQ(out[i].index, static_cast<std::int64_t>(i)) << c.name;
      got.push_back(*out[i].frame);
    }
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(t.skipped(), c.skipped) << c.name;
  }
}

// --- Whole takes, read back as a player reads them. ---

struct Frame {
  double ms;
  std::variant<Rgb, std::string> content;  // a colour, or raw bytes sent as they are
};

struct TakeCase {
  const char* name;
  std::vector<Frame> frames;
  int wantFrames;
  int wantSkipped;
  Rgb first;
  Rgb last;
};

// Sends each case through open, frame and close, then checks the same facts twice: in the figures
// that `close` returns and in the file as ffprobe and ffmpeg decode it.
TEST(RecorderTake, FramesAndDurationFollowTheStamps) {
  std::vector<Frame> even;
  // Stamps exactly one frame apart, one second of red and then one of blue, so both ends of the
  // take can be told by colour.
  for (int i = 0; i < 60; ++i) even.push_back({i * 1000.0 / 30, i < 30 ? kRed : kBlue});
  std::string cut = jpeg(64, 48, kGreen);
  // Half of a real JPEG still begins like a valid picture, so it takes more than a look at the
  // first bytes to refuse it.
  cut.resize(cut.size() / 2);
  // In the second case the last stamp, 1000 ms, lands on index 30, which makes 31 frames. The
  // stamps 500 and 505 both land on index 15, and the replaced frame is not counted as skipped.
  // The three skipped are those at 400, 600 and 700 ms.
  const TakeCase cases[] = {
      {"evenly spaced", even, 60, 0, kRed, kBlue},
      {"gaps, a duplicate, a backwards stamp and a corrupt frame",
       {{0, kRed},
        {200, kRed},
        {500, kGreen},
        {505, kGreen},                     // same index: replaces
        {400, kGreen},                     // backwards: skipped
        {600, std::string("not a jpeg")},  // refused
        {700, cut},                        // cut off: refused
        {1000, kBlue}},
       31,
       3,
       kRed,
       kBlue},
  };
  for (const auto& c : cases) {
    Recording r;
    auto id = r.rec.open(64, 48, 30);
    ASSERT_TRUE(id.ok) << id.error;
    // The replies are ignored here, as some frames are meant to be turned away. The counts from
    // `close` are what is checked.
    for (const Frame& f : c.frames) {
      std::string body = std::holds_alternative<Rgb>(f.content) ? jpeg(64, 48, std::get<Rgb>(f.content))
                                                                : std::get<std::string>(f.content);
      (void)r.rec.frame(id.value, f.ms, body);
    }
    auto take = r.rec.close(id.value);
    ASSERT_TRUE(take.ok) << c.name << ": " << take.error;
    EXPECT_EQ(take.value.frames, c.wantFrames) << c.name;
    EXPECT_EQ(take.value.skipped, c.wantSkipped) << c.name;
    EXPECT_NEAR(take.value.duration, c.wantFrames / 30.0, 1e-9) << c.name;
    EXPECT_GT(take.value.bytes, 0) << c.name;

    Probed p = probe(readBack(r.rec, id.value, r.out.path() / "take.webm"));
    EXPECT_EQ(p.rate, "30/1") << c.name;
    // This has to be an ASSERT: `front()` and `back()` below must not run on an empty list.
    ASSERT_EQ(p.frames.size(), static_cast<size_t>(c.wantFrames)) << c.name;
    // The duration in the file gets a margin of 0.05 s, one and a half frames, while the figure
    // from `close` above must match almost exactly.
    EXPECT_NEAR(p.duration, c.wantFrames / 30.0, 0.05) << c.name;
    EXPECT_TRUE(near(p.frames.front(), c.first)) << c.name;
    EXPECT_TRUE(near(p.frames.back(), c.last)) << c.name;
    EXPECT_TRUE(r.tempEmpty()) << c.name << ": the read-back leaves no temporary file";
  }
}

// The one frame sent is refused, so the take stays empty. Closing it must then fail, and the id
// must not yield a file afterwards.
TEST(RecorderTake, WithoutFramesClosingFailsAndLeavesNothing) {
  Recording r;
  auto id = r.rec.open(64, 48, 30);
  ASSERT_TRUE(id.ok);
  (void)r.rec.frame(id.value, 0, "garbage");
  auto take = r.rec.close(id.value);
  EXPECT_FALSE(take.ok);
  EXPECT_EQ(take.error, "the recording has no frame to keep");
  EXPECT_TRUE(r.tempEmpty());
  EXPECT_FALSE(r.rec.takeFile(id.value).ok);
}

TEST(RecorderTake, AbortAndEndingLeaveNoTemporaryFile) {
  // Declared outside the inner block so that the folder outlives the recorder and can be inspected
  // once its destructor has run.
  TempDir tmp;
  {
    media::Recorder rec(media::RecorderSettings{tmp.path(), 4096, 8u << 20, std::chrono::milliseconds(30'000)});
    auto a = rec.open(320, 240, 30);
    ASSERT_TRUE(a.ok);
    std::string f = jpeg(320, 240, kRed, true);  // noisy: every frame spills past the small memory limit
    // Steps of 33.4 ms drift slowly from the exact frame time, but the last stamp, 19 * 33.4 =
    // 634.6 ms, still lands on index 19.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(rec.frame(a.value, i * 33.4, f).status, 202);
    EXPECT_TRUE(rec.abort(a.value).ok);
    EXPECT_TRUE(orv::test::entries(tmp.path()).empty());
    // An aborted recording is forgotten, so a late frame gets the same 404 as an unknown id.
    EXPECT_EQ(rec.frame(a.value, 700, f).status, 404);

    // One still open and one closed but never read back when the recorder ends.
    auto b = rec.open(320, 240, 30);
    ASSERT_TRUE(b.ok);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(rec.frame(b.value, i * 33.4, f).status, 202);
    // `b` has to be closed before `c` is opened, because a recorder holds one open recording at a
    // time.
    ASSERT_TRUE(rec.close(b.value).ok);
    auto c = rec.open(320, 240, 30);
    ASSERT_TRUE(c.ok);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(rec.frame(c.value, i * 33.4, f).status, 202);
    // Shows that there are files to remove at this point. Without it, the check after the block
    // could pass without testing anything.
    EXPECT_FALSE(orv::test::entries(tmp.path()).empty());
  }
  EXPECT_TRUE(orv::test::entries(tmp.path()).empty());
}

// Closes on a second thread and aborts from this one while the close is still at work. The abort
// must succeed and the close must return with an error instead of a take.
TEST(RecorderTake, AbortWhileClosingEndsBothAndLeavesNothing) {
  Recording r;
  auto id = r.rec.open(320, 240, 30);
  ASSERT_TRUE(id.ok);
  std::string f = jpeg(320, 240, kBlue, true);
  // Ninety noisy frames give the close enough to drain that the abort can arrive before it is
  // done.
  for (int i = 0; i < 90; ++i) ASSERT_EQ(r.rec.frame(id.value, i * 1000.0 / 30, f).status, 202);
  Result<media::Take> closed;
  std::thread closer([&] { closed = r.rec.close(id.value); });
  while (r.rec.isOpen(id.value)) std::this_thread::yield();  // the close has begun draining
  EXPECT_TRUE(r.rec.abort(id.value).ok);
  // `closed` is written by the other thread, so it may be read only after the join.
  closer.join();
  EXPECT_FALSE(closed.ok);
  EXPECT_EQ(closed.error, "the recording was aborted");
  EXPECT_TRUE(r.tempEmpty());
}

// --- Refusals. ---

struct InlineExecutor : cmd::Executor {
  // Runs the work at once on the calling thread and ignores the lane, so a command has finished by
  // the time the call returns. True tells the caller that the work was accepted.
  bool background(std::function<void()> w, cmd::Lane) override {
    w();
    return true;
  }
  void toMain(std::function<void()> w) override { w(); }
};

// Goes through the command registry rather than the recorder, so it covers both the registry's
// check of argument types and the command's own check of the values.
TEST(RecorderRefusals, CommandsRefuseBadSizesRatesAndIds) {
  Recording r;
  InlineExecutor ex;
  cmd::HostContext ctx;
  ctx.executor = &ex;
  ctx.recorder = &r.rec;
  cmd::Registry reg;
  cmd::registerCommands(reg, ctx);

  const std::string sizes = "width and height must be even whole numbers from 16 to 1920";
  struct Case {
    cmd::Json args;
    std::string error;
  };
  // The first five break the size rule in different ways: odd, too small, too large, fractional
  // and negative. The last is stopped earlier, by the argument type check, and so has a different
  // kind of message.
  const Case opens[] = {
      {{{"width", 641}, {"height", 480}, {"fps", 30}}, sizes},
      {{{"width", 640}, {"height", 14}, {"fps", 30}}, sizes},
      {{{"width", 1922}, {"height", 1080}, {"fps", 30}}, sizes},
      {{{"width", 640.5}, {"height", 480}, {"fps", 30}}, sizes},
      {{{"width", -640}, {"height", 480}, {"fps", 30}}, sizes},
      {{{"width", 640}, {"height", 480}, {"fps", 25}}, "recordings run at 30 frames per second"},
      {{{"width", "640"}, {"height", 480}, {"fps", 30}}, "command rec_open: argument width must be a number"},
  };
  for (const auto& c : opens) {
    auto out = reg.call("rec_open", c.args);
    EXPECT_FALSE(out.ok) << c.args.dump();
    EXPECT_EQ(out.error, c.error) << c.args.dump();
  }
  EXPECT_TRUE(r.tempEmpty());

  // 1920 and 16 are the limits themselves, and both must be accepted.
  auto id = reg.call("rec_open", {{"width", 1920}, {"height", 16}, {"fps", 30}});
  ASSERT_TRUE(id.ok) << id.error;
  auto second = reg.call("rec_open", {{"width", 64}, {"height", 48}, {"fps", 30}});
  EXPECT_EQ(second.error, "a recording is already open");

  // This id has the right shape but was not handed out, and the open recording must not be closed
  // in its place.
  auto unknown = reg.call("rec_close", {{"id", "0123456789abcdef0123456789abcdef"}});
  EXPECT_EQ(unknown.error, "no open recording with this id");
  EXPECT_EQ(reg.call("rec_abort", {{"id", "nope"}}).error, "no recording with this id");
  // Aborting frees the single place for an open recording, which the last call relies on.
  EXPECT_TRUE(reg.call("rec_abort", {{"id", id.value}}).ok);
  EXPECT_TRUE(r.tempEmpty());
  EXPECT_TRUE(reg.call("rec_open", {{"width", 64}, {"height", 48}, {"fps", 30}}).ok) << "a new one after the abort";
}

TEST(RecorderRefusals, FramesThatCannotBeTakenAreRefusedAndCounted) {
  Recording r(64u << 20, 2000);
  auto id = r.rec.open(64, 48, 30);
  ASSERT_TRUE(id.ok);
  std::string big = jpeg(64, 48, kRed, true);
  // Makes sure that the noisy picture really exceeds the 2000-byte limit, as the 413 case would
  // otherwise test nothing.
  ASSERT_GT(big.size(), 2000u);
  struct Case {
    const char* name;
    std::string id;
    double ms;
    std::string body;
    int status;
  };
  // The good frame comes last and uses stamp 0 like the refused ones before it, which shows that a
  // refused frame does not take up its place in time.
  const Case cases[] = {
      {"unknown id", "ffffffffffffffffffffffffffffffff", 0, jpeg(64, 48, kRed), 404},
      {"body over the limit", id.value, 0, big, 413},
      {"not a JPEG", id.value, 0, "GIF89a....", 415},
      {"a JPEG of another size", id.value, 0, jpeg(48, 64, kRed), 415},
      {"a stamp that is not a time", id.value, NAN, jpeg(64, 48, kRed), 400},
      {"a good frame", id.value, 0, jpeg(64, 48, kRed), 202},
  };
  for (const auto& c : cases) EXPECT_EQ(r.rec.frame(c.id, c.ms, c.body).status, c.status) << c.name;
  auto take = r.rec.close(id.value);
  ASSERT_TRUE(take.ok) << take.error;
  EXPECT_EQ(take.value.frames, 1);
  // Five frames are refused but four are counted, because the one with the unknown id belongs to
  // no recording.
  EXPECT_EQ(take.value.skipped, 4);
  EXPECT_EQ(r.rec.frame(id.value, 40, jpeg(64, 48, kRed)).status, 404) << "closed";
}

// --- The queue: bounded in memory, spilled to disk, drained on close. ---

TEST(RecorderQueue, StaysBoundedInMemoryAndDrainsOnClose) {
  std::string f = jpeg(320, 240, kGreen, true);
  // Room for three frames in memory while 60 are sent, so the queue has to move some to disk.
  const std::size_t limit = 3 * f.size();
  Recording r(limit);
  auto id = r.rec.open(320, 240, 30);
  ASSERT_TRUE(id.ok);
  const int n = 60;
  for (int i = 0; i < n; ++i) ASSERT_EQ(r.rec.frame(id.value, i * 1000.0 / 30, f).status, 202);
  auto take = r.rec.close(id.value);
  ASSERT_TRUE(take.ok) << take.error;
  EXPECT_EQ(take.value.frames, n) << "no accepted frame is dropped";
  // The figures can still be asked for after the close, as long as the take has not been fetched.
  auto figures = r.rec.queueFigures(id.value);
  ASSERT_TRUE(figures.has_value());
  EXPECT_LE(figures->peakMemoryBytes, limit);
  // Proves that the disk path was really used. If all frames had fitted in memory, the bound above
  // would say little.
  EXPECT_GT(figures->spilled, 0);
  EXPECT_EQ(figures->memoryBytes, 0u);
  EXPECT_FALSE(std::filesystem::exists(r.tmp.path() / id.value / "spill"));
  Probed p = probe(readBack(r.rec, id.value, r.out.path() / "take.webm"));
  EXPECT_EQ(p.frames.size(), static_cast<size_t>(n));
}

// --- Licence guard: nothing from FFmpeg, x264, plugins-ugly or gst-libav. ---

TEST(RecorderLicence, HostLinksNoFfmpegOrX264) {
  // ldd also lists libraries pulled in by other libraries, so an indirect link to a banned one is
  // found too.
  std::string libs = run(std::string("ldd '") + ORV_HOST_BINARY + "'");
  // Guards the loop below: if ldd failed, its empty output would contain no banned name and each
  // check would pass.
  ASSERT_NE(libs.find("libgstreamer-1.0"), std::string::npos) << libs;
  for (const char* banned : {"libavcodec", "libavformat", "libavutil", "libswscale", "libx264", "libx265"}) {
    EXPECT_EQ(libs.find(banned), std::string::npos) << banned;
  }
}

TEST(RecorderLicence, PipelineHoldsOnlyBaseAndGoodElements) {
  TempDir tmp;
  media::Encoder enc(64, 48, tmp.path() / "x.webm");
  ASSERT_TRUE(enc.start().ok);
  auto elements = enc.elements();
  // The exact count makes this test fail when an element is added or removed, so such a change
  // gets noticed here.
  ASSERT_EQ(elements.size(), 6u);
  for (const auto& e : elements) {
    // `rfind(prefix, 0)` can match only at position 0, so `npos` means that the name does not
    // start with the prefix.
    EXPECT_EQ(e.factory.rfind("avenc_", 0), std::string::npos) << e.factory;
    EXPECT_EQ(e.factory.rfind("x264", 0), std::string::npos) << e.factory;
    EXPECT_NE(e.plugin, "libav") << e.factory;
    EXPECT_NE(e.source, "gst-plugins-ugly") << e.factory;
    EXPECT_NE(e.source, "gst-libav") << e.factory;
    // The list of permitted sources also catches elements from places that the checks above do not
    // name.
    bool allowed = e.source == "gstreamer" || e.source == "gst-plugins-base" || e.source == "gst-plugins-good";
    EXPECT_TRUE(allowed) << e.factory << " from " << e.source << " (" << e.package << ")";
  }
  enc.stop();
}

}  // namespace
