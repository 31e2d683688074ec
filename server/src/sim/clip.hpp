// Clips from a prompt and a seed: moving content over a painted picture, the
// frame number drawn as a block code in the top-left corner (so a frame taken
// at time t can be identified), an optional quiet tone; plus the poster (the
// frame at 1 s), its thumbnail and, above 1080p, a 720p H.264 preview.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "media/store.hpp"
#include "sim/painter.hpp"
#include "sim/writer.hpp"

namespace orv::sim {

inline constexpr int kFps = 24;
inline constexpr double kMaxClipSeconds = 60;

struct ClipSpec {
  std::string prompt;
  uint64_t seed = 0;
  std::string kind = "stills";
  Size size{864, 480};
  double seconds = 5;
  bool audio = false;
  ClipFormat format = ClipFormat::Mp4;
};

// Frames in the clip: round(seconds x 24), at least one.
int frame_count(const ClipSpec& spec);
// Refuses sizes and durations beyond the engine's limits (before any work).
void check_clip(const ClipSpec& spec);

// Draws frame `n` of the clip; `base` is paint() of the clip's picture.
Image clip_frame(const ClipSpec& spec, const Image& base, int n);

// Encodes the clip into `out`.
void encode_clip(const ClipSpec& spec, const std::filesystem::path& out);

// The stored files of one clip (file names in the media folder).
struct ClipFiles {
  std::string video;
  std::string poster;                  // JPEG, the frame at 1 s
  std::string thumb;                   // JPEG, longer side 512 px
  std::optional<std::string> preview;  // 720p H.264 MP4, for clips above 1080p
  Size size;
};
// Encodes into temporary files and renames each when complete; a failure
// leaves no file behind.
ClipFiles render_clip(const media::Store& store, const ClipSpec& spec);

// The frame of a stored clip at `seconds` (clamped into the clip), decoded
// at the clip's size.
Image grab_frame(const std::filesystem::path& clip, double seconds);
// The same as a JPEG.
std::string grab_frame_jpeg(const std::filesystem::path& clip, double seconds);

}  // namespace orv::sim
