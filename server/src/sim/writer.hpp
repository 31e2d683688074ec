// Writes a clip file frame by frame with FFmpeg's libraries: H.264 (libx264,
// yuv420p, fastest preset, moov atom at the front) with AAC audio in MP4, or
// VP9 (libvpx) with Opus audio in WebM. The audio track, when asked for, is a
// quiet tone; without it the file has no audio stream at all.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "sim/av.hpp"
#include "sim/image.hpp"

namespace orv::sim {

// Mov (H.264 + AAC in QuickTime) stands for clips recorded elsewhere that
// the web views may not play as they are.
enum class ClipFormat { Mp4, Webm, Mov };

// "mp4", "webm" or "mov"; anything else is an EngineError.
ClipFormat clip_format(const std::string& name);
const char* clip_extension(ClipFormat f);
const char* clip_type(ClipFormat f);

class VideoWriter {
 public:
  VideoWriter(const std::filesystem::path& out, ClipFormat format, Size size, int fps, bool audio);
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Appends one frame (RGB at the writer's size).
  void add(const Image& frame);
  // Appends one decoded frame in any pixel format (scaled to the writer's size).
  void add(const AVFrame* frame);
  // Flushes the encoders and writes the trailer; the file is complete after it.
  void finish();

 private:
  void encode_video(AVFrame* frame);
  void encode_audio_until(int64_t video_frames);
  void drain(AVCodecContext* codec, AVStream* stream);

  Size size_;
  int fps_;
  AVFormatContext* out_ = nullptr;
  av::Codec video_;
  av::Codec audio_;
  AVStream* vstream_ = nullptr;
  AVStream* astream_ = nullptr;
  av::Frame yuv_;
  av::Frame samples_;
  av::Packet packet_;
  av::Sws rgb_to_yuv_;
  av::Sws any_to_yuv_;
  int any_w_ = 0, any_h_ = 0, any_fmt_ = -1;
  int64_t frames_ = 0;
  int64_t audio_samples_ = 0;
  bool finished_ = false;
};

}  // namespace orv::sim
