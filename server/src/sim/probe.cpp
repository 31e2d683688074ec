/*
 * Checks an uploaded clip by really decoding it, and re-encodes it as a smaller MP4 on request.
 * Both entry points set one deadline, let open_clip fill an Opened with the input, decoder and
 * clip facts, run decode_all over the video stream, and compare the frame count with the stated
 * length. Refusals are thrown as EngineError with a text for the user. The deadline covers opening
 * and decoding together.
 */
#include "sim/probe.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "sim/av.hpp"
#include "sim/writer.hpp"

namespace orv::sim {

namespace {

using SteadyClock = std::chrono::steady_clock;

// FFmpeg asks this while it blocks in reading or probing: a non-zero answer
// ends the call, so a file built to stall the demuxer cannot hang a worker.
int past_deadline(void* opaque) { return SteadyClock::now() > *static_cast<SteadyClock::time_point*>(opaque) ? 1 : 0; }

// Members are destroyed in reverse order, so the decoder goes before the input. video stays -1
// until a stream has been chosen.
struct Opened {
  av::Input in;
  av::Codec dec;
  int video = -1;
  ClipInfo info;
};

// FFmpeg keeps the deadline pointer and also asks it during later reads, so it has to outlive o.
// Both callers declare it before their Opened for that reason.
void open_clip(const std::filesystem::path& file, const ProbeLimits& limits, SteadyClock::time_point* deadline,
               Opened& o) {
  av::quiet_logs();
  // Allocated by hand because the interrupt callback must be in place before the file is opened.
  // When opening fails, FFmpeg frees the context itself, so o.in takes it over only after success.
  AVFormatContext* raw = avformat_alloc_context();
  raw->interrupt_callback.callback = past_deadline;
  raw->interrupt_callback.opaque = deadline;
  // Bounds the probing to 8 MiB of data and 5 seconds of media.
  raw->probesize = 8 << 20;
  raw->max_analyze_duration = 5 * AV_TIME_BASE;
  if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0)
    throw EngineError("This file is not a clip the service can read");
  o.in.reset(raw);
  // Tested before the stream analysis, so a file with a flood of streams is refused before more
  // work goes into it.
  if (o.in->nb_streams > static_cast<unsigned>(limits.max_streams))
    throw EngineError("The clip has too many streams (" + std::to_string(o.in->nb_streams) + ")");
  if (avformat_find_stream_info(o.in.get(), nullptr) < 0) throw EngineError("The clip cannot be read (damaged?)");
  o.video = av_find_best_stream(o.in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (o.video < 0) throw EngineError("The file has no video");
  AVStream* vs = o.in->streams[o.video];
  const AVCodecParameters* par = vs->codecpar;
  ClipInfo& info = o.info;
  info.size = {par->width, par->height};
  if (par->width <= 0 || par->height <= 0) throw EngineError("The clip has no frame size");
  if (par->width > limits.max_side || par->height > limits.max_side)
    throw EngineError("The clip's frames are too large (" + info.size.text() + "; at most " +
                      std::to_string(limits.max_side) + " px a side)");
  info.video_codec = avcodec_get_name(par->codec_id);
  const char* pix = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format));
  // FFmpeg gives no name for an unknown pixel format. The empty text then fails the web_pixels
  // test and asks for a preview.
  info.pixel_format = pix ? pix : "";
  for (unsigned i = 0; i < o.in->nb_streams; ++i)
    if (o.in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && info.audio_codec.empty())
      info.audio_codec = avcodec_get_name(o.in->streams[i]->codecpar->codec_id);

  // The demuxer name is a list such as "mov,mp4,m4a,...", hence the substring search. MP4 and
  // QuickTime share that demuxer, so the major brand tells them apart; without a brand it counts
  // as mp4.
  std::string fmt = o.in->iformat->name;
  if (fmt.find("mp4") != std::string::npos) {
    AVDictionaryEntry* brand = av_dict_get(o.in->metadata, "major_brand", nullptr, 0);
    info.container = brand && std::string(brand->value).rfind("qt", 0) == 0 ? "mov" : "mp4";
  } else if (fmt.find("webm") != std::string::npos || fmt.find("matroska") != std::string::npos) {
    info.container = "webm";
  } else {
    info.container = fmt;
  }
  // The container's length is in AV_TIME_BASE units, the stream's in its own time base. An unset
  // duration is negative in FFmpeg, so the > 0 tests skip it as well.
  info.seconds = o.in->duration > 0 ? static_cast<double>(o.in->duration) / AV_TIME_BASE
                 : vs->duration > 0 ? static_cast<double>(vs->duration) * av_q2d(vs->time_base)
                                    : 0;
  if (info.seconds <= 0) throw EngineError("The clip's length cannot be read");
  if (info.seconds > limits.max_seconds)
    throw EngineError("The clip is longer than 30 seconds (" + std::to_string(static_cast<int>(info.seconds)) + " s)");

  // H.264 in a QuickTime file still needs a preview, because its container is "mov" here.
  bool web_video = (info.container == "mp4" && info.video_codec == "h264") ||
                   (info.container == "webm" && (info.video_codec == "vp8" || info.video_codec == "vp9"));
  bool web_pixels = info.pixel_format == "yuv420p" || info.pixel_format == "yuvj420p";
  info.needs_preview = !web_video || !web_pixels;

  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) throw EngineError("The clip's video format (" + info.video_codec + ") cannot be decoded");
  o.dec.reset(avcodec_alloc_context3(codec));
  av::check(avcodec_parameters_to_context(o.dec.get(), par), "The clip cannot be read");
  o.dec->thread_count = 1;
  if (avcodec_open2(o.dec.get(), codec, nullptr) < 0) throw EngineError("The clip's video cannot be decoded");
}

// Decodes every video frame, handing each to `use`; answers the count.
int64_t decode_all(Opened& o, SteadyClock::time_point deadline, const std::function<void(const AVFrame*)>& use) {
  av::Packet pkt(av_packet_alloc());
  av::Frame frame(av_frame_alloc());
  int64_t frames = 0;
  auto receive = [&] {
    for (;;) {
      int rc = avcodec_receive_frame(o.dec.get(), frame.get());
      // EAGAIN means the decoder wants another packet, EOF that it is drained. Neither is a
      // failure.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
      if (rc < 0) throw EngineError("The clip is damaged");
      if (frame->width > o.info.size.w * 2 || frame->height > o.info.size.h * 2 || frame->width <= 0)
        throw EngineError("The clip's frame size changes");
      ++frames;
      // The same frame is reused for the next picture, so use must not keep the pointer after it
      // returns.
      if (use) use(frame.get());
      if (SteadyClock::now() > deadline) throw EngineError("The clip takes too long to decode");
    }
  };
  for (;;) {
    int rc = av_read_frame(o.in.get(), pkt.get());
    // A read stopped by past_deadline returns AVERROR_EXIT. It has to be caught before the next
    // test, which would take it for the end of the file.
    if (rc == AVERROR_EXIT || SteadyClock::now() > deadline) throw EngineError("The clip takes too long to decode");
    if (rc < 0) break;
    if (pkt->stream_index == o.video) {
      int sent = avcodec_send_packet(o.dec.get(), pkt.get());
      av_packet_unref(pkt.get());
      // A corrupt packet is tolerated here; the frames it costs show up in check_complete.
      if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) throw EngineError("The clip is damaged");
      receive();
    } else {
      av_packet_unref(pkt.get());
    }
  }
  // The null packet starts draining. Without it the frames held back for reordering would be
  // missing from the count.
  avcodec_send_packet(o.dec.get(), nullptr);
  receive();
  return frames;
}

// Allows for a loss of about a tenth. Ten seconds at 30 fps promise 300 frames: 280 pass, 250 are
// refused. With an unknown rate only an empty clip fails.
void check_complete(const Opened& o, int64_t frames) {
  AVStream* vs = o.in->streams[o.video];
  double rate = vs->avg_frame_rate.num > 0 ? av_q2d(vs->avg_frame_rate) : 0;
  if (frames == 0) throw EngineError("The clip has no readable frames");
  // A file cut short keeps its header's length but loses frames.
  if (rate > 0 && static_cast<double>(frames) < o.info.seconds * rate * 0.9 - 1)
    throw EngineError("The clip is truncated or damaged (" + std::to_string(frames) + " of about " +
                      std::to_string(static_cast<int64_t>(o.info.seconds * rate)) + " frames)");
}

}  // namespace

ClipInfo probe_clip(const std::filesystem::path& file, const ProbeLimits& limits) {
  SteadyClock::time_point deadline = SteadyClock::now() + limits.max_time;
  Opened o;
  open_clip(file, limits, &deadline, o);
  // With no callback the frames are merely counted.
  check_complete(o, decode_all(o, deadline, nullptr));
  return o.info;
}

void convert_clip(const std::filesystem::path& file, const std::filesystem::path& out, const ProbeLimits& limits) {
  SteadyClock::time_point deadline = SteadyClock::now() + limits.max_time;
  Opened o;
  open_clip(file, limits, &deadline, o);
  Size s = fit_long_side(o.info.size, 1280);
  // fit_long_side leaves a clip that already fits unchanged, so odd sides can arrive here: 853x480
  // becomes 852x480.
  s = {s.w & ~1, s.h & ~1};
  AVStream* vs = o.in->streams[o.video];
  // Rounded to whole frames, so 29.97 becomes 30; an unknown rate falls back to 24.
  int fps =
      vs->avg_frame_rate.num > 0 ? std::clamp(static_cast<int>(std::lround(av_q2d(vs->avg_frame_rate))), 1, 60) : 24;
  VideoWriter writer(out, ClipFormat::Mp4, s, fps, false);
  int64_t frames = decode_all(o, deadline, [&](const AVFrame* f) { writer.add(f); });
  // Runs before finish(), so a truncated clip throws before the output is completed, though its
  // frames have already gone to the writer.
  check_complete(o, frames);
  writer.finish();
}

}  // namespace orv::sim
