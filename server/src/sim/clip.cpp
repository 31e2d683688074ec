/*
 * Makes short moving clips from a still picture, and takes single frames back out of clip files. A
 * spec is checked first, then its base picture is painted once and each frame is derived from that
 * picture and the frame's index alone, so frames can be made in any order or made again. Frames go
 * to a video writer in index order, and the writer must be finished before its file counts as
 * complete. Reading a frame back is a separate path that works on a clip file through FFmpeg's
 * demuxer, decoder and scaler.
 */
#include "sim/clip.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace orv::sim {

// Rounds to the nearest whole frame; a clip too short for one still gets one, so callers can rely
// on index 0 and on total - 1.
int frame_count(const ClipSpec& spec) { return std::max(1, static_cast<int>(std::lround(spec.seconds * kFps))); }

void check_clip(const ClipSpec& spec) {
  // Written as a negated comparison so that NaN, which fails every comparison, is refused too.
  if (!(spec.seconds > 0) || spec.seconds > kMaxClipSeconds)
    throw EngineError("A clip lasts more than 0 and at most " + std::to_string(static_cast<int>(kMaxClipSeconds)) +
                      " seconds");
  if (spec.size.w > 4352 || spec.size.h > 4352 || spec.size.w <= 0 || spec.size.h <= 0)
    throw EngineError("The clip is too large (" + spec.size.text() + "; at most 4352 px a side)");
  if (spec.size.w % 2 || spec.size.h % 2) throw EngineError("Clip sides must be even (" + spec.size.text() + ")");
}

// Expects n from 0 to frame_count - 1. The base is copied, so it stays clean for the next frame.
Image clip_frame(const ClipSpec& spec, const Image& base, int n) {
  Image img = base;
  int total = frame_count(spec);
  // Runs from 0 on the first frame to exactly 1 on the last; a one-frame clip stays at 0 instead
  // of dividing by zero.
  double t = total > 1 ? static_cast<double>(n) / (total - 1) : 0;
  // A light crossing the frame and a bar sweeping down: visibly moving content.
  double r = img.h * 0.09;
  // The centre moves from 10 % to 90 % of the width while its height swings through one full sine
  // wave around 45 %.
  double cx = img.w * (0.1 + 0.8 * t), cy = img.h * (0.45 + 0.15 * std::sin(t * 6.2832));
  for (int y = std::max(0, static_cast<int>(cy - r)); y < std::min(img.h, static_cast<int>(cy + r)); ++y) {
    double dy = (y + 0.5 - cy) / r;
    // Half the circle's width on this row. The max keeps the root real when rounding puts a row's
    // centre just outside the radius.
    int half = static_cast<int>(r * std::sqrt(std::max(0.0, 1 - dy * dy)));
    int x0 = std::max(0, static_cast<int>(cx) - half), x1 = std::min(img.w, static_cast<int>(cx) + half);
    uint8_t* p = img.row(y) + x0 * 3;
    for (int x = x0; x < x1; ++x, p += 3) {
      p[0] = static_cast<uint8_t>((p[0] + 255) / 2);
      p[1] = static_cast<uint8_t>((p[1] + 240) / 2);
      p[2] = static_cast<uint8_t>((p[2] + 200) / 2);
    }
  }
  // The 8 px margin keeps the bar in view at the end: at 720 px high it starts at row 0, ends at
  // row 712 and is 6 rows thick.
  int bar = static_cast<int>((img.h - 8) * t);
  for (int y = bar; y < bar + std::max(2, img.h / 120) && y < img.h; ++y) {
    uint8_t* p = img.row(y);
    // Inverts at half strength, so the bar is always light: 0 becomes 255 and 255 becomes 128.
    for (int x = 0; x < img.w * 3; ++x) p[x] = static_cast<uint8_t>(255 - p[x] / 2);
  }
  // Drawn last, so neither the light nor the bar changes it.
  draw_code(img, static_cast<uint32_t>(n));
  return img;
}

void encode_clip(const ClipSpec& spec, const std::filesystem::path& out) {
  check_clip(spec);
  Image base = paint({spec.prompt, spec.seed, spec.kind, spec.size});
  VideoWriter writer(out, spec.format, spec.size, kFps, spec.audio);
  int total = frame_count(spec);
  for (int n = 0; n < total; ++n) writer.add(clip_frame(spec, base, n));
  writer.finish();
}

namespace {

// Closes the stream before testing it, so a failed final flush also throws and the file is not
// committed.
std::string write_temp(media::PendingFile& f, const std::string& bytes) {
  std::ofstream out(f.temp_path(), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw EngineError("Cannot write a media file");
  return f.commit();
}

}  // namespace

ClipFiles render_clip(const media::Store& store, const ClipSpec& spec) {
  check_clip(spec);
  Image base = paint({spec.prompt, spec.seed, spec.kind, spec.size});
  int total = frame_count(spec);
  // 1920x1080 is not big, while 2560x1440 is and gets a preview as well.
  bool big = static_cast<int64_t>(spec.size.w) * spec.size.h > 1920 * 1088;

  media::PendingFile video = store.begin(clip_extension(spec.format));
  std::optional<media::PendingFile> preview;
  Size small = fit_long_side(spec.size, 1280);
  {
    // The writers live in this inner block so that they are destroyed before their files are
    // committed below.
    VideoWriter writer(video.temp_path(), spec.format, spec.size, kFps, spec.audio);
    std::optional<VideoWriter> preview_writer;
    if (big) {
      // The preview is an MP4 whatever the clip's own format.
      preview.emplace(store.begin("mp4"));
      preview_writer.emplace(preview->temp_path(), ClipFormat::Mp4, small, kFps, spec.audio);
    }
    for (int n = 0; n < total; ++n) {
      Image frame = clip_frame(spec, base, n);
      writer.add(frame);
      if (preview_writer) preview_writer->add(downscale(frame, small));
    }
    writer.finish();
    if (preview_writer) preview_writer->finish();
  }
  // The frame one second in, or the last frame of a shorter clip.
  Image poster = clip_frame(spec, base, std::min(total - 1, kFps));
  media::PendingFile poster_file = store.begin("jpg");
  media::PendingFile thumb_file = store.begin("jpg");
  // Both JPEGs are encoded before the first commit, so a failure here throws with no file in
  // place.
  std::string poster_bytes = encode_jpeg(poster);
  std::string thumb_bytes = thumbnail_jpeg(poster);

  // Everything is encoded: rename the files into place together.
  ClipFiles out;
  out.size = spec.size;
  out.video = video.commit();
  if (preview) out.preview = preview->commit();
  out.poster = write_temp(poster_file, poster_bytes);
  out.thumb = write_temp(thumb_file, thumb_bytes);
  return out;
}

// Seeks to a keyframe at or before the wanted time, then decodes forward to the first frame close
// enough to it. If none qualifies, the last frame decoded is used.
Image grab_frame(const std::filesystem::path& clip, double seconds) {
  av::quiet_logs();
  AVFormatContext* raw = nullptr;
  av::check(avformat_open_input(&raw, clip.c_str(), nullptr, nullptr), "Cannot open the clip");
  // Ownership starts only after a successful open, since FFmpeg frees the context itself when
  // opening fails.
  av::Input in(raw);
  av::check(avformat_find_stream_info(in.get(), nullptr), "Cannot read the clip");
  int vs = av::check(av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0), "The clip has no video");
  AVStream* stream = in->streams[vs];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) throw EngineError("The clip's video cannot be decoded");
  av::Codec dec(avcodec_alloc_context3(codec));
  av::check(avcodec_parameters_to_context(dec.get(), stream->codecpar), "Cannot read the clip");
  av::check(avcodec_open2(dec.get(), codec, nullptr), "Cannot decode the clip");
  check_size({dec->width, dec->height});

  // Clamp into the clip: no later than the start of its last frame.
  double rate = stream->avg_frame_rate.num > 0 ? av_q2d(stream->avg_frame_rate) : kFps;
  double duration = in->duration > 0 ? static_cast<double>(in->duration) / AV_TIME_BASE : 0;
  // A 4 s clip at 25 fps allows at most 3.96 s. An unknown duration counts as 0 and so gives the
  // start of the clip.
  double t = std::clamp(seconds, 0.0, std::max(0.0, duration - 1.0 / rate));
  int64_t target =
      av_rescale_q(static_cast<int64_t>(std::llround(t * AV_TIME_BASE)), AV_TIME_BASE_Q, stream->time_base);
  // Half a frame of tolerance picks the nearest frame: at 25 fps it is 20 ms, so 1.01 s takes the
  // frame at 1.00 s and 1.03 s the one at 1.04 s.
  int64_t half_frame = av_rescale_q(static_cast<int64_t>(AV_TIME_BASE / rate / 2), AV_TIME_BASE_Q, stream->time_base);
  // Frame timestamps count from the stream's own start, which need not be zero.
  if (stream->start_time != AV_NOPTS_VALUE) target += stream->start_time;
  av_seek_frame(in.get(), vs, target, AVSEEK_FLAG_BACKWARD);
  avcodec_flush_buffers(dec.get());

  av::Packet pkt(av_packet_alloc());
  av::Frame frame(av_frame_alloc());
  av::Frame best;
  // Empties the decoder and returns true once a frame reaches the target. Each frame replaces
  // `best`, so the latest one remains as the fallback, even if it has no timestamp.
  auto take = [&]() {
    for (;;) {
      int rc = avcodec_receive_frame(dec.get(), frame.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return false;
      av::check(rc, "Cannot decode the clip");
      best.reset(av_frame_clone(frame.get()));
      int64_t pts = frame->best_effort_timestamp;
      if (pts != AV_NOPTS_VALUE && pts + half_frame >= target) return true;
    }
  };
  bool found = false;
  while (!found && av_read_frame(in.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == vs) {
      int rc = avcodec_send_packet(dec.get(), pkt.get());
      av_packet_unref(pkt.get());
      if (rc < 0 && rc != AVERROR(EAGAIN)) av::check(rc, "Cannot decode the clip");
      found = take();
    } else {
      av_packet_unref(pkt.get());
    }
  }
  if (!found) {
    // A null packet makes the decoder release the frames it still holds back, which matters for
    // targets near the end.
    avcodec_send_packet(dec.get(), nullptr);
    take();
  }
  if (!best) throw EngineError("No frame at that time");

  Image out(best->width, best->height);
  // Source and target sizes are equal, so only the pixel format changes, to packed RGB with three
  // bytes a pixel.
  av::Sws sws(sws_getContext(best->width, best->height, static_cast<AVPixelFormat>(best->format), out.w, out.h,
                             AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!sws) throw EngineError("Cannot convert the clip's frame");
  uint8_t* dst[1] = {out.rgb.data()};
  int stride[1] = {out.w * 3};
  sws_scale(sws.get(), best->data, best->linesize, 0, best->height, dst, stride);
  return out;
}

std::string grab_frame_jpeg(const std::filesystem::path& clip, double seconds) {
  return encode_jpeg(grab_frame(clip, seconds));
}

}  // namespace orv::sim
