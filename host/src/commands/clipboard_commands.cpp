// Clipboard commands: copy_text, copy_image, copy_image_bytes,
// read_clipboard_image. Each runs on a worker that does the network and
// base64 work, then hands the clipboard routine to the main thread (the only
// thread that touches the clipboard) and waits for its answer: 2 seconds for
// text, 3 for images. No answer in time is false (null for a read).
#include <memory>

#include "commands/base64.h"
#include "commands/host_context.h"
#include "commands/main_jobs.h"
#include "net/http_fetch.h"

namespace orv::cmd {
namespace {

using namespace std::chrono_literals;
constexpr auto kTextLimit = 2s;
constexpr auto kImageLimit = 3s;
constexpr long kImageFetchSeconds = 30;
// The largest picture copy_image takes: well above any still the app shows
// (an 8K PNG is about 50 MB), far below what would strain the clipboard.
constexpr size_t kImageMaxBytes = 64u << 20;

bool answeredTrue(const std::optional<Json>& v) { return v && v->is_boolean() && v->get<bool>(); }

bool writeImage(const HostContext& ctx, std::string bytes) {
  if (!ctx.pasteboard || !ctx.executor || bytes.empty()) return false;
  Pasteboard* pb = ctx.pasteboard;
  auto shared = std::make_shared<std::string>(std::move(bytes));
  return answeredTrue(awaitMain(
      *ctx.executor,
      [pb, shared](const Answer& answer) { pb->writeImage(std::move(*shared), [answer](bool ok) { answer(ok); }); },
      kImageLimit));
}

Outcome copyText(const HostContext& ctx, const Json& a) {
  if (!ctx.pasteboard || !ctx.executor) return Outcome::of(false);
  Pasteboard* pb = ctx.pasteboard;
  auto text = std::make_shared<std::string>(a["text"].get<std::string>());
  return Outcome::of(answeredTrue(awaitMain(
      *ctx.executor,
      [pb, text](const Answer& answer) { pb->writeTextVerified(std::move(*text), [answer](bool ok) { answer(ok); }); },
      kTextLimit)));
}

Outcome copyImage(const HostContext& ctx, const Json& a) {
  std::string url = a["url"];
  if (auto allowed = net::allowUrl(url, ctx.serverOrigin); !allowed.ok) return allowed.failure();
  std::string body;
  auto got = net::fetch(
      url, {0, kImageFetchSeconds, ctx.cancel},
      [&body](const char* d, size_t n, std::string& error) {
        if (body.size() + n > kImageMaxBytes) {
          error = "the image is larger than " + std::to_string(kImageMaxBytes >> 20) + " MB and cannot be copied";
          return false;
        }
        body.append(d, n);
        return true;
      },
      "could not fetch the image");
  if (!got.ok) return got.failure();
  return Outcome::of(writeImage(ctx, std::move(body)));
}

Outcome copyImageBytes(const HostContext& ctx, const Json& a) {
  auto bytes = decodeBase64(a["b64"].get<std::string>());
  if (!bytes) return Outcome::of(false);
  return Outcome::of(writeImage(ctx, std::move(*bytes)));
}

Outcome readClipboardImage(const HostContext& ctx) {
  if (!ctx.pasteboard || !ctx.executor) return Outcome::of(nullptr);
  Pasteboard* pb = ctx.pasteboard;
  // The image stays here; the main thread only says when it is in place.
  auto got = std::make_shared<std::optional<ClipImage>>();
  auto answered = awaitMain(
      *ctx.executor,
      [pb, got](const Answer& answer) {
        pb->readImage([got, answer](std::optional<ClipImage> img) {
          *got = std::move(img);
          answer(true);
        });
      },
      kImageLimit);
  if (!answeredTrue(answered) || !*got) return Outcome::of(nullptr);
  return Outcome::of(Json::array({encodeBase64((*got)->bytes), (*got)->mime}));
}

}  // namespace

void registerClipboardCommands(Registry& reg, HostContext& ctx) {
  reg.add(
      {"copy_text", {{"text", ArgType::Text}}, Kind::MainThread, [&ctx](const Json& a) { return copyText(ctx, a); }});
  reg.add({"copy_image",
           {{"url", ArgType::Text}},
           Kind::MainThread,
           [&ctx](const Json& a) { return copyImage(ctx, a); },
           Lane::Transfer});
  reg.add({"copy_image_bytes", {{"b64", ArgType::Text}}, Kind::MainThread, [&ctx](const Json& a) {
             return copyImageBytes(ctx, a);
           }});
  reg.add({"read_clipboard_image", {}, Kind::MainThread, [&ctx](const Json&) { return readClipboardImage(ctx); }});
}

}  // namespace orv::cmd
