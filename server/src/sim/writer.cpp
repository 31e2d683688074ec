/*
 * Turns RGB pictures or decoded frames into an encoded clip file. The constructor opens the
 * encoders, describes their streams and writes the container header, so frames can be added right
 * after it. Both add overloads convert into one shared YUV frame, which is numbered and sent to
 * the video encoder; finished packets then go to the muxer and the tone is topped up to the same
 * point in time. Encoders hold packets back, so finish must follow the last add.
 */
#include "sim/writer.hpp"

#include <cmath>

namespace orv::sim {

ClipFormat clip_format(const std::string& name) {
  if (name == "mp4") return ClipFormat::Mp4;
  if (name == "webm") return ClipFormat::Webm;
  if (name == "mov") return ClipFormat::Mov;
  throw EngineError("The clip format is \"mp4\", \"webm\" or \"mov\"");
}
const char* clip_extension(ClipFormat f) {
  return f == ClipFormat::Mp4 ? "mp4" : f == ClipFormat::Webm ? "webm" : "mov";
}
const char* clip_type(ClipFormat f) {
  return f == ClipFormat::Mp4 ? "video/mp4" : f == ClipFormat::Webm ? "video/webm" : "video/quicktime";
}

namespace {

constexpr int kSampleRate = 48000;

av::Codec open_video(ClipFormat format, Size size, int fps, bool global_header) {
  const char* name = format == ClipFormat::Webm ? "libvpx-vp9" : "libx264";
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) throw EngineError(std::string("The video encoder ") + name + " is not available");
  av::Codec c(avcodec_alloc_context3(codec));
  c->width = size.w;
  c->height = size.h;
  // One tick is one frame, which lets encode_video use a plain frame count as the timestamp.
  c->time_base = AVRational{1, fps};
  c->framerate = AVRational{fps, 1};
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  // At most two seconds lie between keyframes, e.g. 60 frames at 30 fps, which bounds how far a
  // seek has to decode.
  c->gop_size = fps * 2;
  c->thread_count = 2;
  // Must be set before avcodec_open2: the codec's setup data then lands in extradata, from where
  // it is copied to the stream parameters.
  if (global_header) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (format != ClipFormat::Webm) {
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    av_opt_set(c->priv_data, "crf", "23", 0);
  } else {
    // With libvpx-vp9 a bit rate of 0 together with crf selects constant quality; a non-zero rate
    // would act as a ceiling on it.
    c->bit_rate = 0;
    av_opt_set(c->priv_data, "deadline", "realtime", 0);
    av_opt_set_int(c->priv_data, "cpu-used", 8, 0);
    av_opt_set_int(c->priv_data, "crf", 34, 0);
    av_opt_set_int(c->priv_data, "row-mt", 1, 0);
  }
  av::check(avcodec_open2(c.get(), codec, nullptr), std::string("Cannot start ") + name);
  return c;
}

av::Codec open_audio(ClipFormat format, bool global_header) {
  const char* name = format == ClipFormat::Webm ? "libopus" : "aac";
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) throw EngineError(std::string("The audio encoder ") + name + " is not available");
  av::Codec c(avcodec_alloc_context3(codec));
  c->sample_rate = kSampleRate;
  // libopus takes interleaved floats and the aac encoder planar ones; encode_audio_until picks its
  // sample layout from this field.
  c->sample_fmt = format == ClipFormat::Webm ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&c->ch_layout, 2);
  c->bit_rate = 96000;
  c->time_base = AVRational{1, kSampleRate};
  if (global_header) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av::check(avcodec_open2(c.get(), codec, nullptr), std::string("Cannot start ") + name);
  return c;
}

}  // namespace

VideoWriter::VideoWriter(const std::filesystem::path& out, ClipFormat format, Size size, int fps, bool audio)
    : size_(size), fps_(fps) {
  av::quiet_logs();
  // YUV 4:2:0 keeps one chroma sample per 2x2 block of pixels, so odd sides are refused before any
  // encoder is opened.
  if (size.w % 2 || size.h % 2) throw EngineError("Clip sides must be even (" + size.text() + ")");
  check_size(size);
  const char* muxer = format == ClipFormat::Mp4 ? "mp4" : format == ClipFormat::Webm ? "webm" : "mov";
  av::check(avformat_alloc_output_context2(&out_, nullptr, muxer, out.c_str()), "Cannot make a clip file");
  bool global = (out_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
  video_ = open_video(format, size, fps, global);
  vstream_ = avformat_new_stream(out_, nullptr);
  av::check(avcodec_parameters_from_context(vstream_->codecpar, video_.get()), "Cannot describe the video");
  // Only a request: writing the header may replace it with a time base the container prefers,
  // which is why drain rescales each packet.
  vstream_->time_base = video_->time_base;
  if (audio) {
    audio_ = open_audio(format, global);
    astream_ = avformat_new_stream(out_, nullptr);
    av::check(avcodec_parameters_from_context(astream_->codecpar, audio_.get()), "Cannot describe the audio");
    astream_->time_base = audio_->time_base;
    samples_.reset(av_frame_alloc());
    samples_->format = audio_->sample_fmt;
    // An encoder with a fixed frame size must get exactly that many samples per frame; 0 means it
    // accepts any number, and 1024 is used then.
    samples_->nb_samples = audio_->frame_size > 0 ? audio_->frame_size : 1024;
    samples_->sample_rate = kSampleRate;
    av_channel_layout_copy(&samples_->ch_layout, &audio_->ch_layout);
    av::check(av_frame_get_buffer(samples_.get(), 0), "Cannot make audio buffers");
  }
  av::check(avio_open(&out_->pb, out.c_str(), AVIO_FLAG_WRITE), "Cannot write the clip file");
  AVDictionary* opts = nullptr;
  // Moves the index from the end of the file to the front when the trailer is written, so a player
  // can start before it has the whole file.
  if (format != ClipFormat::Webm) av_dict_set(&opts, "movflags", "+faststart", 0);
  int rc = avformat_write_header(out_, &opts);
  av_dict_free(&opts);
  av::check(rc, "Cannot start the clip file");

  yuv_.reset(av_frame_alloc());
  yuv_->format = AV_PIX_FMT_YUV420P;
  yuv_->width = size.w;
  yuv_->height = size.h;
  av::check(av_frame_get_buffer(yuv_.get(), 0), "Cannot make frame buffers");
  packet_.reset(av_packet_alloc());
  rgb_to_yuv_.reset(sws_getContext(size.w, size.h, AV_PIX_FMT_RGB24, size.w, size.h, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                   nullptr, nullptr, nullptr));
}

// After a successful finish the output is already closed and pb is null, so only the context is
// freed. Without finish no trailer is written and the file stays incomplete.
VideoWriter::~VideoWriter() {
  if (out_) {
    if (out_->pb) avio_closep(&out_->pb);
    avformat_free_context(out_);
  }
}

void VideoWriter::add(const Image& frame) {
  if (frame.w != size_.w || frame.h != size_.h) throw EngineError("A frame of the wrong size");
  // The encoder may still hold a reference to the previous picture's buffer; this gives the frame
  // a buffer of its own before it is overwritten.
  av::check(av_frame_make_writable(yuv_.get()), "Cannot write a frame");
  const uint8_t* src[1] = {frame.rgb.data()};
  int stride[1] = {frame.w * 3};
  sws_scale(rgb_to_yuv_.get(), src, stride, 0, frame.h, yuv_->data, yuv_->linesize);
  encode_video(yuv_.get());
}

void VideoWriter::add(const AVFrame* frame) {
  // The converter is kept between frames and rebuilt only when the source's size or pixel format
  // changes, which can happen in the middle of a clip.
  if (!any_to_yuv_ || frame->width != any_w_ || frame->height != any_h_ || frame->format != any_fmt_) {
    any_to_yuv_.reset(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), size_.w,
                                     size_.h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!any_to_yuv_) throw EngineError("Cannot convert the clip's pixel format");
    any_w_ = frame->width, any_h_ = frame->height, any_fmt_ = frame->format;
  }
  av::check(av_frame_make_writable(yuv_.get()), "Cannot write a frame");
  sws_scale(any_to_yuv_.get(), frame->data, frame->linesize, 0, frame->height, yuv_->data, yuv_->linesize);
  encode_video(yuv_.get());
}

void VideoWriter::encode_video(AVFrame* frame) {
  frame->pts = frames_++;
  av::check(avcodec_send_frame(video_.get(), frame), "Video encoding failed");
  drain(video_.get(), vstream_);
  // The count already includes the frame just sent, so the tone is extended to the end of that
  // frame.
  if (audio_) encode_audio_until(frames_);
}

// Audio runs in step with the video: a 440 Hz tone at low level.
void VideoWriter::encode_audio_until(int64_t video_frames) {
  // Computed from the total and multiplied before dividing, so rounding does not add up over
  // frames. At 30 fps the first frame gives 1600 samples; with 1024 per audio frame two are sent,
  // reaching 2048, and the next target of 3200 takes two more. Audio thus leads by less than one
  // audio frame.
  int64_t target = video_frames * kSampleRate / fps_;
  bool planar = audio_->sample_fmt == AV_SAMPLE_FMT_FLTP;
  while (audio_samples_ < target) {
    av::check(av_frame_make_writable(samples_.get()), "Cannot write audio");
    int n = samples_->nb_samples;
    for (int i = 0; i < n; ++i) {
      // Time comes from the running sample count, which keeps the wave continuous across audio
      // frames.
      double t = static_cast<double>(audio_samples_ + i) / kSampleRate;
      auto v = static_cast<float>(0.05 * std::sin(2 * M_PI * 440 * t));
      if (planar) {
        reinterpret_cast<float*>(samples_->data[0])[i] = v;
        reinterpret_cast<float*>(samples_->data[1])[i] = v;
      } else {
        reinterpret_cast<float*>(samples_->data[0])[2 * i] = v;
        reinterpret_cast<float*>(samples_->data[0])[2 * i + 1] = v;
      }
    }
    samples_->pts = audio_samples_;
    audio_samples_ += n;
    av::check(avcodec_send_frame(audio_.get(), samples_.get()), "Audio encoding failed");
    drain(audio_.get(), astream_);
  }
}

void VideoWriter::drain(AVCodecContext* codec, AVStream* stream) {
  for (;;) {
    int rc = avcodec_receive_packet(codec, packet_.get());
    // Neither is a failure: EAGAIN means the encoder wants more input, EOF that it has been
    // flushed completely.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
    av::check(rc, "Encoding failed");
    // Encoder ticks become stream ticks: if the stream uses 1/15360, timestamp 3 at 30 fps becomes
    // 1536.
    av_packet_rescale_ts(packet_.get(), codec->time_base, stream->time_base);
    packet_->stream_index = stream->index;
    // The muxer takes over the packet's data and leaves the packet blank, so it can be reused in
    // the next round without an unref.
    av::check(av_interleaved_write_frame(out_, packet_.get()), "Cannot write the clip file");
  }
}

void VideoWriter::finish() {
  if (finished_) return;
  // Set before the work, so a second call does nothing even when the first one threw.
  finished_ = true;
  // A null frame tells the encoder that input has ended; the drain that follows then runs until
  // EOF, and the encoder accepts no more frames.
  av::check(avcodec_send_frame(video_.get(), nullptr), "Video encoding failed");
  drain(video_.get(), vstream_);
  if (audio_) {
    av::check(avcodec_send_frame(audio_.get(), nullptr), "Audio encoding failed");
    drain(audio_.get(), astream_);
  }
  // The trailer still writes through pb, so it has to come before the close.
  av::check(av_write_trailer(out_), "Cannot finish the clip file");
  av::check(avio_closep(&out_->pb), "Cannot finish the clip file");
}

}  // namespace orv::sim
