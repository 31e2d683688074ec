// The prober and converter for uploaded clips: what a file holds (container,
// codecs, duration, frame size), whether the web views need a playable H.264
// MP4 preview of it, and that preview. Limits on frame size, duration, stream
// count and decoding time make a hostile or broken file fail with a clear
// message instead of hanging a worker or filling the disk.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>

#include "sim/image.hpp"

namespace orv::sim {

struct ProbeLimits {
  double max_seconds = 30.5;
  int max_side = 4096;
  int max_streams = 4;
  std::chrono::milliseconds max_time{20000};  // opening, probing and decoding together
};

struct ClipInfo {
  std::string container;  // "mp4", "mov" (QuickTime), "webm", "matroska"
  std::string video_codec;
  std::string audio_codec;  // empty without audio
  std::string pixel_format;
  Size size;
  double seconds = 0;
  bool needs_preview = false;  // the web views may not play it as it is
};

// Reads the file and decodes every video frame once (a truncated or damaged
// file is found here). Throws EngineError with the refusal text.
ClipInfo probe_clip(const std::filesystem::path& file, const ProbeLimits& limits = {});

// Writes a playable H.264 MP4 (no longer side above 1280 px) of the clip's
// video to `out`. Throws EngineError under the same limits.
void convert_clip(const std::filesystem::path& file, const std::filesystem::path& out, const ProbeLimits& limits = {});

}  // namespace orv::sim
