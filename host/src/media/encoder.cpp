/*
 * Turns JPEG frames into a WebM file through a straight chain of GStreamer elements. `start`
 * builds the chain and sets it playing, `push` hands over frames with times worked out from their
 * index, and `finish` ends the stream and waits on the bus for the outcome. Stopping is final:
 * once `stopped_` is set, `push` and `finish` refuse. The flag is atomic because `stop` may come
 * from another thread while `finish` is waiting.
 */
#include "media/encoder.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <mutex>

namespace orv::media {
namespace {

constexpr int kFrameRate = 30;
// Keeps a few frames between the caller and the decoder; pushing waits beyond this.
constexpr guint64 kSourceBytes = 8u << 20;

std::string text(const gchar* s) { return s ? s : ""; }

}  // namespace

// The `5LL` makes the product a long long before the cap applies. 640x480 gives 1,536,000 bits a
// second; 1920x1080 would give 10,368,000 and is held at 8,000,000.
int bitrateFor(int width, int height) { return static_cast<int>(std::min<long long>(8'000'000, 5LL * width * height)); }

namespace {}  // namespace

Status initGStreamer() {
  static std::once_flag once;
  static bool ok = false;
  static std::string why;
  // The outcome is kept in the statics, so a failed first attempt is reported again by later calls
  // and not retried.
  std::call_once(once, [] {
    GError* err = nullptr;
    ok = gst_init_check(nullptr, nullptr, &err);
    if (!ok) why = err ? err->message : "unknown error";
    g_clear_error(&err);
  });
  if (!ok) return fail("the video encoder is not available (" + why + ")");
  return {};
}

Encoder::Encoder(int width, int height, std::filesystem::path output)
    : width_(width), height_(height), output_(std::move(output)) {}

Encoder::~Encoder() {
  stop();
  if (pipeline_) gst_object_unref(pipeline_);
}

Status Encoder::start() {
  if (auto s = initGStreamer(); !s) return s;
  struct Part {
    const char* factory;
    const char* name;
  };
  static constexpr Part kParts[] = {{"appsrc", "frames"}, {"jpegdec", "decode"}, {"videoconvert", "convert"},
                                    {"vp9enc", "encode"}, {"webmmux", "mux"},    {"filesink", "file"}};
  pipeline_ = gst_pipeline_new("recording");
  // Turns the new pipeline's floating reference into one this object owns, matched by the unref in
  // the destructor.
  gst_object_ref_sink(pipeline_);
  GstElement* prev = nullptr;
  for (const Part& p : kParts) {
    GstElement* e = gst_element_factory_make(p.factory, p.name);
    if (!e) return fail(std::string("the video encoder is not available (no ") + p.factory + " element)");
    // The bin now owns the element, so the early returns in this loop free nothing: the destructor
    // releases the pipeline with whatever was added.
    gst_bin_add(GST_BIN(pipeline_), e);
    if (prev && !gst_element_link(prev, e)) return fail(std::string("the video encoder could not link ") + p.factory);
    prev = e;
  }
  src_ = gst_bin_get_by_name(GST_BIN(pipeline_), "frames");
  // `src_` is a borrowed pointer from here on and must not be used after the pipeline is released.
  gst_object_unref(src_);  // the pipeline keeps it alive

  GstCaps* caps = gst_caps_new_simple("image/jpeg", "width", G_TYPE_INT, width_, "height", G_TYPE_INT, height_,
                                      "framerate", GST_TYPE_FRACTION, kFrameRate, 1, nullptr);
  // `block` together with `max-bytes` makes a push wait when the source is full, which holds back
  // the caller instead of letting frames pile up. The time format is needed for the timestamps
  // `push` sets.
  g_object_set(src_, "caps", caps, "format", GST_FORMAT_TIME, "block", TRUE, "max-bytes", kSourceBytes, "is-live",
               FALSE, nullptr);
  gst_caps_unref(caps);

  GstElement* enc = gst_bin_get_by_name(GST_BIN(pipeline_), "encode");
  // Real-time speed on two threads (rows in parallel), a keyframe every
  // second, and a bit rate that keeps the stage's edges clean at its size.
  g_object_set(enc, "deadline", G_GINT64_CONSTANT(1), "threads", 2, "row-mt", TRUE, "cpu-used", 6, "keyframe-max-dist",
               kFrameRate, "target-bitrate", bitrateFor(width_, height_), nullptr);
  gst_object_unref(enc);

  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "file");
  g_object_set(sink, "location", output_.c_str(), nullptr);
  gst_object_unref(sink);

  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // A Status is true on success, so a true `why` means the bus held no error, and the general
    // message is used instead.
    Status why = pollError();
    return why ? fail("the video encoder did not start") : why;
  }
  return {};
}

Status Encoder::push(const std::string& jpeg, std::int64_t index) {
  if (!src_ || stopped_) return fail("the video encoder is not running");
  GstBuffer* buf = gst_buffer_new_memdup(jpeg.data(), jpeg.size());
  // Scaling from the index, not adding up durations, keeps rounding from building up: index 1 is
  // 33,333,333 ns and index 45 is exactly 1.5 s.
  GST_BUFFER_PTS(buf) = gst_util_uint64_scale(static_cast<guint64>(index), GST_SECOND, kFrameRate);
  GST_BUFFER_DTS(buf) = GST_BUFFER_PTS(buf);
  GST_BUFFER_DURATION(buf) = gst_util_uint64_scale(1, GST_SECOND, kFrameRate);
  GstFlowReturn r = gst_app_src_push_buffer(GST_APP_SRC(src_), buf);  // takes the buffer
  if (r != GST_FLOW_OK) {
    Status why = pollError();
    return why ? fail("the video encoder stopped taking frames") : why;
  }
  return {};
}

Status Encoder::busError(GstMessage* msg) {
  GError* err = nullptr;
  gchar* debug = nullptr;
  // Hands back copies that belong to this function, so the text is taken before both are freed.
  gst_message_parse_error(msg, &err, &debug);
  std::string what = err ? err->message : "unknown error";
  g_clear_error(&err);
  g_free(debug);
  return fail("the video encoder failed: " + what);
}

Status Encoder::pollError() {
  if (!pipeline_) return {};
  GstBus* bus = gst_element_get_bus(pipeline_);
  // Does not wait. The message is taken off the bus, so a given error is reported by one call
  // only.
  GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  gst_object_unref(bus);
  if (!msg) return {};
  Status s = busError(msg);
  gst_message_unref(msg);
  return s;
}

Status Encoder::finish(std::chrono::milliseconds stall) {
  if (!src_ || stopped_) return fail("the video encoder is not running");
  // The end-of-stream mark has to travel through the encoder and muxer to the file sink before the
  // file is complete; its arrival shows up as the EOS message awaited below.
  gst_app_src_end_of_stream(GST_APP_SRC(src_));
  GstBus* bus = gst_element_get_bus(pipeline_);
  // A long take on a busy machine may take a while to drain: wait as long as
  // the file keeps growing, and give up only when it stalls for `stall`.
  constexpr auto kSlice = std::chrono::milliseconds(500);
  auto quiet = std::chrono::milliseconds(0);
  std::uintmax_t size = 0;
  GstMessage* msg = nullptr;
  // `quiet` grows in 500 ms steps, so a stall limit of 1200 ms gives up after three slices without
  // growth, at 1500 ms. A `stop` from another thread ends the loop at its next check.
  while (!msg && quiet < stall && !stopped_) {
    msg = gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(kSlice.count()) * GST_MSECOND,
                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    std::error_code ec;
    std::uintmax_t now = std::filesystem::file_size(output_, ec);
    // A size that cannot be read counts as no growth, so a file that never appears also runs into
    // the limit.
    if (!ec && now != size) {
      size = now;
      quiet = std::chrono::milliseconds(0);
    } else {
      quiet += kSlice;
    }
  }
  gst_object_unref(bus);
  Status result;
  if (!msg) {
    // `stopped_` must be read before the `stop()` below, which sets it on every path and would
    // make a stall look like an abort.
    result = fail(stopped_ ? "the recording was aborted" : "the video encoder stopped making progress");
  } else {
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) result = busError(msg);
    gst_message_unref(msg);
  }
  stop();
  return result;
}

void Encoder::stop() {
  // Set before the state change, so that later pushes are refused while the pipeline shuts down.
  stopped_ = true;
  if (pipeline_) gst_element_set_state(pipeline_, GST_STATE_NULL);
}

std::vector<ElementOrigin> Encoder::elements() const {
  std::vector<ElementOrigin> out;
  if (!pipeline_) return out;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline_));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    auto* e = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* f = gst_element_get_factory(e);
    ElementOrigin o;
    if (f) {
      o.factory = text(GST_OBJECT_NAME(f));
      // Unlike the factory, which is borrowed, the plugin comes with a reference of its own and
      // needs the unref. An element without a factory is still listed, with empty fields.
      GstPlugin* plugin = GST_PLUGIN(gst_plugin_feature_get_plugin(GST_PLUGIN_FEATURE(f)));
      if (plugin) {
        o.plugin = text(gst_plugin_get_name(plugin));
        o.source = text(gst_plugin_get_source(plugin));
        o.package = text(gst_plugin_get_package(plugin));
        gst_object_unref(plugin);
      }
    }
    out.push_back(std::move(o));
    // Drops the reference to this element so the same value can receive the next one.
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return out;
}

}  // namespace orv::media
