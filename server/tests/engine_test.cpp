// The rehearsal media engine: pictures, clips, the frame grabber and their
// limits, checked by decoding what it wrote.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>

#include "sim/av.hpp"
#include "sim/clip.hpp"
#include "sim/painter.hpp"
#include "sim/pixels.hpp"
#include "sim/workers.hpp"

namespace orv::sim {
namespace {

// Runs the media engine for real and judges it by decoding or probing its output. Picture tests
// work in memory, while clip and store tests write into a TempDir that is removed with everything
// in it when the test ends. Clips carry their frame number drawn into the image, so read_code can
// tell which frame a grab or poster shows, and probe reads codec, size, length and sound back from
// the file. Declare a TempDir before whatever writes into it, so that it is destroyed last.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters
    // in place.
    char tmpl[] = "/tmp/orv-engine-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    // The overload with an error code reports failure through it instead of throwing from the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// Average absolute difference per colour byte, from 0 for equal images to 255. The index runs over
// the first image, so both must have the same size, and that size must not be zero.
double mean_difference(const Image& a, const Image& b) {
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
  return sum / static_cast<double>(a.rgb.size());
}

TEST(Engine, PixelSizeTable) {
  struct Case {
    const char* quality;
    const char* aspect;
    Size size;
  };
  // The long side depends on the quality and the other follows from the aspect: High at 4:5 has
  // height 2048 and width 2048 x 4 / 5 = 1638.4, stored as 1638.
  const Case cases[] = {{"2K", "16:9", {2048, 1152}},  {"1K", "1:1", {1024, 1024}},  {"4K", "2.39:1", {5504, 2302}},
                        {"2.8K", "4:3", {2816, 2112}}, {"Med", "9:16", {864, 1536}}, {"High", "4:5", {1638, 2048}}};
  for (const Case& c : cases) {
    auto s = picture_size(c.quality, c.aspect);
    // Stops the test when there is no size, as the next line reads the value.
    ASSERT_TRUE(s) << c.quality << " " << c.aspect;
    EXPECT_EQ(*s, c.size) << c.quality << " " << c.aspect << " gave " << s->text();
  }
  // An unknown quality or aspect yields no size instead of falling back to a default.
  EXPECT_FALSE(picture_size("8K", "16:9"));
  EXPECT_FALSE(picture_size("2K", "3:2"));
  // The clip sizes expected here have sides that are multiples of 32, so 1080p is 1088 high and
  // 720p at 9:16 is 704 by 1248.
  EXPECT_EQ(*clip_size("1080p", "16:9"), (Size{1920, 1088}));
  EXPECT_EQ(*clip_size("720p", "9:16"), (Size{704, 1248}));
  EXPECT_EQ(*clip_size("4K", "2.39:1"), (Size{4352, 1856}));  // older ratio names map onto the newer
  EXPECT_FALSE(clip_size("8K", "16:9"));
}

// Every quality and aspect: the file decodes back at the promised size and
// type, with a 512 px JPEG thumbnail.
TEST(Engine, PicturesDecodeAtThePromisedSize) {
  for (const char* quality : {"1K", "2K", "2.8K", "4K", "Med", "High"}) {
    for (const char* aspect : {"16:9", "2.39:1", "4:3", "1:1", "4:5", "9:16"}) {
      Size want = *picture_size(quality, aspect);
      // The model name decides the file type: "GPT Image" writes PNG and the other model JPEG. Med
      // and High go with the former, the K qualities with the latter.
      std::string model = std::string(quality) == "Med" || std::string(quality) == "High" ? "GPT Image" : "Seedream 5";
      Painted p = paint_file({"a lantern", 7, "props", want}, model);
      // The decoder is picked by the expected type, so bytes in the wrong format would not decode
      // to the promised size.
      Image back = model == "GPT Image" ? decode_png(p.bytes) : decode_jpeg(p.bytes);
      EXPECT_EQ(back.size(), want) << quality << " " << aspect;
      EXPECT_EQ(p.type, model == "GPT Image" ? "image/png" : "image/jpeg");
      Image thumb = decode_jpeg(p.thumb);
      // The longer side is 512 whichever way the picture is turned.
      EXPECT_EQ(std::max(thumb.w, thumb.h), 512) << quality << " " << aspect;
    }
  }
}

TEST(Engine, SameInputsSameBytesOtherInputsOtherPictures) {
  const Size size{640, 360};
  for (const char* kind : {"characters", "locations", "props", "envs", "stills", "other"}) {
    PaintSpec a{"a quiet harbour at dawn", 42, kind, size};
    // Compares the encoded files byte for byte, so anything random or dependent on time in
    // painting or encoding would fail here.
    EXPECT_EQ(paint_file(a).bytes, paint_file(a).bytes) << kind;
    PaintSpec other_seed = a;
    other_seed.seed = 43;
    PaintSpec other_prompt = a;
    other_prompt.prompt = "a crowded market at noon";
    // Works on the painted pixels before encoding, so compression noise does not count. An average
    // of 12 out of 255 is nearly 5 percent, well beyond a few changed details.
    EXPECT_GT(mean_difference(paint(a), paint(other_seed)), 12.0) << kind;
    EXPECT_GT(mean_difference(paint(a), paint(other_prompt)), 12.0) << kind;
  }
}

TEST(Engine, ColourWordsSteerThePalette) {
  struct Case {
    const char* prompt;
    int channel;  // the channel that must lead: 0 red, 1 green, 2 blue
  };
  for (const Case& c : {Case{"a red dress", 0}, Case{"a green forest", 1}, Case{"a blue lagoon", 2}}) {
    // Several seeds, so that one lucky palette cannot pass the test.
    for (uint64_t seed : {1, 2, 3}) {
      Image img = paint({c.prompt, seed, "locations", {320, 180}});
      double sum[3] = {0, 0, 0};
      // Pixels are stored as red, green, blue in turn, so the index modulo 3 is the channel.
      for (size_t i = 0; i < img.rgb.size(); ++i) sum[i % 3] += img.rgb[i];
      for (int other = 0; other < 3; ++other)
        if (other != c.channel) {
          EXPECT_GT(sum[c.channel], sum[other]) << c.prompt << " seed " << seed;
        }
    }
  }
}

TEST(Engine, RefusesSizesAndDurationsBeyondItsLimits) {
  // The first size is ten thousand million pixels, more than 32 bits can count, so the limit must
  // hold for products that large too.
  EXPECT_THROW(paint({"x", 1, "other", {100000, 100000}}), EngineError);
  EXPECT_THROW(paint({"x", 1, "other", {8192, 8192}}), EngineError);  // over 40 megapixels
  EXPECT_THROW(paint({"x", 1, "other", {0, 10}}), EngineError);
  // Each clip case breaks one limit: no duration, 61 seconds, a frame far too large, and a width
  // of 865, one pixel more than the accepted 864.
  EXPECT_THROW(check_clip({"x", 1, "stills", {864, 480}, 0, false, ClipFormat::Mp4}), EngineError);
  EXPECT_THROW(check_clip({"x", 1, "stills", {864, 480}, 61, false, ClipFormat::Mp4}), EngineError);
  EXPECT_THROW(check_clip({"x", 1, "stills", {8640, 4800}, 5, false, ClipFormat::Mp4}), EngineError);
  EXPECT_THROW(check_clip({"x", 1, "stills", {865, 480}, 5, false, ClipFormat::Mp4}), EngineError);
  EXPECT_THROW(clip_format("avi"), EngineError);
}

// The audio codec stays empty when there is no audio stream, which is what the silent cases
// compare with.
struct Probe {
  std::string vcodec;
  Size size;
  double seconds = 0;
  int audio_streams = 0;
  std::string acodec;
};

Probe probe(const std::filesystem::path& file) {
  AVFormatContext* raw = nullptr;
  EXPECT_EQ(avformat_open_input(&raw, file.c_str(), nullptr, nullptr), 0);
  av::Input in(raw);
  // Reads some of the stream to fill in details that the file header alone may lack.
  avformat_find_stream_info(in.get(), nullptr);
  Probe p;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVCodecParameters* par = in->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      p.vcodec = avcodec_get_name(par->codec_id);
      p.size = {par->width, par->height};
      AVStream* s = in->streams[i];
      // WebM often stores no duration per stream, and an unknown one is negative in FFmpeg. The
      // length of the whole file is used then, converted from AV_TIME_BASE units to seconds.
      p.seconds = s->duration > 0 ? s->duration * av_q2d(s->time_base) : in->duration / double(AV_TIME_BASE);
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      ++p.audio_streams;
      p.acodec = avcodec_get_name(par->codec_id);
    }
  }
  return p;
}

TEST(Engine, ClipsHaveTheAskedCodecSizeDurationAndAudio) {
  TempDir dir;
  struct Case {
    const char* res;
    const char* ratio;
    double seconds;
    bool audio;
    ClipFormat format;
    const char* vcodec;
    const char* acodec;
  };
  const Case cases[] = {
      {"480p", "16:9", 2, true, ClipFormat::Mp4, "h264", "aac"},
      {"720p", "9:16", 1.5, false, ClipFormat::Mp4, "h264", ""},
      {"1080p", "21:9", 1, true, ClipFormat::Mp4, "h264", "aac"},
      {"480p", "16:9", 2, true, ClipFormat::Webm, "vp9", "opus"},
      {"480p", "1:1", 1, false, ClipFormat::Webm, "vp9", ""},
  };
  // Numbers the files so that cases with the same format do not overwrite each other.
  int i = 0;
  for (const Case& c : cases) {
    ClipSpec spec{"a night train", 5, "stills", *clip_size(c.res, c.ratio), c.seconds, c.audio, c.format};
    auto file = dir.path / ("clip" + std::to_string(i++) + "." + clip_extension(c.format));
    encode_clip(spec, file);
    Probe p = probe(file);
    std::string label = std::string(c.res) + " " + c.ratio + " " + clip_extension(c.format);
    EXPECT_EQ(p.vcodec, c.vcodec) << label;
    EXPECT_EQ(p.size, spec.size) << label;
    // Within one frame (WebM keeps milliseconds).
    EXPECT_NEAR(p.seconds, c.seconds, 1.0 / kFps + 0.002) << label;
    EXPECT_EQ(p.audio_streams, c.audio ? 1 : 0) << label;
    EXPECT_EQ(p.acodec, c.acodec) << label;
  }
}

TEST(Engine, FrameGrabberFindsTheFrameAtT) {
  TempDir dir;
  for (ClipFormat format : {ClipFormat::Mp4, ClipFormat::Webm}) {
    ClipSpec spec{"harbour lights", 9, "stills", {864, 480}, 3, false, format};
    auto file = dir.path / (std::string("grab.") + clip_extension(format));
    encode_clip(spec, file);
    for (double t : {0.5, 1.0, 2.5}) {
      // The expected frame is the time multiplied by the frame rate: 0.5 s gives 12, 1.0 s gives
      // 24 and 2.5 s gives 60, each with one frame of tolerance.
      Image frame = grab_frame(file, t);
      EXPECT_EQ(frame.size(), spec.size);
      EXPECT_NEAR(read_code(frame), std::lround(t * kFps), 1) << "t=" << t << " " << clip_extension(format);
    }
    // Times outside the clip are clamped into it.
    EXPECT_NEAR(read_code(grab_frame(file, 99)), frame_count(spec) - 1, 1);
    EXPECT_NEAR(read_code(grab_frame(file, -4)), 0, 1);
    // No tolerance here: the JPEG variant must give frame 24 exactly, and its compression must
    // leave the drawn number readable.
    EXPECT_EQ(read_code(decode_jpeg(grab_frame_jpeg(file, 1.0))), 24);
  }
}

TEST(Engine, RenderedClipFilesAndThePreviewAbove1080p) {
  TempDir dir;
  media::Store store(dir.path);
  // A clip this small gets no separate preview. It lasts longer than a second, so there is a frame
  // at 1 s for the poster.
  ClipFiles small = render_clip(store, {"a red kite", 3, "stills", {864, 480}, 1.5, false, ClipFormat::Mp4});
  EXPECT_FALSE(small.preview);
  std::ifstream in(dir.path / small.poster, std::ios::binary);
  Image poster = decode_jpeg(std::string(std::istreambuf_iterator<char>(in), {}));
  EXPECT_EQ(poster.size(), (Size{864, 480}));
  EXPECT_EQ(read_code(poster), 24);  // the frame at 1 s

  // Half a second is enough to bring about the preview and keeps the large encoding short.
  ClipFiles big =
      render_clip(store, {"a red kite", 3, "stills", *clip_size("4K", "16:9"), 0.5, false, ClipFormat::Mp4});
  ASSERT_TRUE(big.preview);
  Probe p = probe(dir.path / *big.preview);
  EXPECT_EQ(p.vcodec, "h264");
  // The preview is 1280 by 720, not one of the sizes that clip_size gives for rendering.
  EXPECT_EQ(p.size, (Size{1280, 720}));
  // Only finished files remain: no temporary names.
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

// A writer that fails half way leaves neither its temporary file nor a final one.
TEST(Engine, FailedWritersLeaveNoFiles) {
  TempDir dir;
  media::Store store(dir.path);
  {
    // The file is begun but never completed, so leaving this block has to remove the temporary
    // file.
    media::PendingFile f = store.begin("mp4");
    std::ofstream(f.temp_path(), std::ios::binary) << "half a clip";
    // Proves that the file was really there, since otherwise the empty directory below would show
    // nothing.
    ASSERT_TRUE(std::filesystem::exists(f.temp_path()));
  }
  // An encoder that cannot finish: the writer's file goes with it.
  EXPECT_THROW(
      {
        media::PendingFile f = store.begin("mp4");
        VideoWriter w(f.temp_path(), ClipFormat::Mp4, {320, 180}, kFps, false);
        w.add(Image(320, 180));
        w.add(Image(640, 360));  // the wrong size
      },
      EngineError);
  // Covers both failures above. In the second, the frame of the wrong size throws after a good one
  // was added, and unwinding destroys the writer before the pending file it writes to.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
  // After the failures the same store still works, and a completed write leaves exactly one file
  // under a valid name.
  std::string name = store.put("bytes", "jpg");
  EXPECT_TRUE(media::valid_name(name));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

TEST(Engine, WorkerPoolRunsAtMostItsWorkersAtOnce) {
  for (size_t workers : {1u, 2u}) {
    WorkerPool pool(workers);
    // Counts the jobs inside the pool now and the highest count seen. The jobs hold references to
    // both, so every result must be collected before they go out of scope.
    std::atomic<int> running{0}, most{0};
    std::vector<std::future<int>> done;
    for (int i = 0; i < 8; ++i) {
      done.push_back(pool.submit([&, i] {
        int now = ++running;
        int seen = most.load();
        // Raises the maximum without a lock. When another job changed it first, the failed
        // exchange loads the new value into seen, and the loop goes on only while this job's count
        // is still higher.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Keeps each job busy long enough to overlap with others. Without it one worker could
        // finish the jobs alone and the peak would stay below the pool size.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --running;
        return i;
      }));
    }
    // Waits for all jobs, and checks that each future returns the result of its own job whatever
    // the order of completion.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(done[static_cast<size_t>(i)].get(), i);
    // Equality checks both directions: never more jobs at once than workers, and with two workers
    // both really used.
    EXPECT_EQ(most.load(), static_cast<int>(workers));
  }
  // A failing job hands its error to the caller and the pool goes on.
  WorkerPool pool(1);
  // The exception is kept in the future and thrown again by get(), not on the worker's thread.
  // With a single worker, the 7 below can only arrive if that worker survived the failure.
  auto bad = pool.submit([]() -> int { throw EngineError("broken clip"); });
  EXPECT_THROW(bad.get(), EngineError);
  EXPECT_EQ(pool.submit([] { return 7; }).get(), 7);
}

}  // namespace
}  // namespace orv::sim
