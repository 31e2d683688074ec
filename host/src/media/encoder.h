// The GStreamer pipeline that turns JPEG frames into a VP9 video in WebM:
//
//   appsrc name=frames ! jpegdec name=decode ! videoconvert name=convert
//     ! vp9enc name=encode ! webmmux name=mux ! filesink name=file
//
// Every element is made by name (never picked by GStreamer itself), so
// nothing outside the base and good plugin sets can enter. Frames are pushed
// with their output index; the stream is 30 frames per second. The pipeline
// runs on GStreamer's own threads; the caller watches its bus through
// `pollError` and `finish`, never through the UI's main loop.
#pragma once
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace orv::media {

// One element of a pipeline with where it comes from (licence checks).
struct ElementOrigin {
  std::string factory;  // "vp9enc"
  std::string plugin;   // "vpx"
  std::string source;   // the module it was built from: "gst-plugins-good"
  std::string package;  // how its packager names it
};

class Encoder {
 public:
  Encoder(int width, int height, std::filesystem::path output);
  ~Encoder();  // stops the pipeline at once when it still runs
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Builds the pipeline and starts it.
  Status start();
  // Pushes one JPEG frame at `index`; waits while the pipeline is full.
  Status push(const std::string& jpeg, std::int64_t index);
  // The pipeline's first error, if one came.
  Status pollError();
  // Ends the stream and waits for the file to be complete, for as long as
  // the file grows; fails when it has not grown for `stall`.
  Status finish(std::chrono::milliseconds stall);
  // Stops at once; a push that waits returns.
  void stop();

  std::vector<ElementOrigin> elements() const;

 private:
  Status busError(GstMessage* msg);

  int width_;
  int height_;
  std::filesystem::path output_;
  GstElement* pipeline_ = nullptr;
  GstElement* src_ = nullptr;
  std::atomic<bool> stopped_{false};
};

// The encoder's target bit rate for a picture size: 5 bits a pixel a second, at most 8 Mbit/s.
int bitrateFor(int width, int height);

// Makes sure GStreamer is initialised (once per process).
Status initGStreamer();

}  // namespace orv::media
