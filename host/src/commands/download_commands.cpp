// download_to: fetches a file from the app's server into a chosen folder.
// Background work. One download per target path at a time: a second one to
// a path already in flight is refused, since both would end by renaming over
// the same file.
#include <memory>
#include <mutex>
#include <set>

#include "commands/beneath.h"
#include "commands/host_context.h"
#include "commands/path_rules.h"
#include "net/download.h"

namespace orv::cmd {
namespace {

constexpr long kConnectSeconds = 20;
constexpr long kTotalSeconds = 600;

class InFlight {
 public:
  bool claim(const std::string& path) {
    std::lock_guard lock(mu_);
    return paths_.insert(path).second;
  }
  void release(const std::string& path) {
    std::lock_guard lock(mu_);
    paths_.erase(path);
  }

 private:
  std::mutex mu_;
  std::set<std::string> paths_;
};

class Claim {
 public:
  Claim(InFlight& set, std::string path) : set_(set), path_(std::move(path)), held_(set_.claim(path_)) {}
  ~Claim() {
    if (held_) set_.release(path_);
  }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  bool held() const { return held_; }

 private:
  InFlight& set_;
  std::string path_;
  bool held_;
};

Outcome downloadTo(const HostContext& ctx, InFlight& inFlight, const Json& a) {
  std::string url = a["url"];
  if (auto allowed = net::allowUrl(url, ctx.serverOrigin); !allowed.ok) return allowed.failure();
  if (!ctx.roots) return fail("no folder has been chosen in the app");
  auto target = allowPath(*ctx.roots, a["path"].get<std::string>(), LastPart::Keep);
  if (!target.ok) return target.failure();
  auto dir = openParentBeneath(target.value);
  if (!dir.ok) return dir.failure();

  const std::string full = target.value.full().string();
  Claim claim(inFlight, full);
  if (!claim.held()) return fail("\"" + full + "\" is already being downloaded");
  net::FetchLimits limits{kConnectSeconds, kTotalSeconds, ctx.cancel};
  auto done = net::downloadFile(url, dir.value.get(), target.value.relative.filename().string(), limits);
  if (!done.ok) return done.failure();
  return Outcome::of(nullptr);
}

}  // namespace

void registerDownloadCommands(Registry& reg, HostContext& ctx) {
  auto inFlight = std::make_shared<InFlight>();
  reg.add({"download_to",
           {{"url", ArgType::Text}, {"path", ArgType::Text}},
           Kind::Background,
           [&ctx, inFlight](const Json& a) { return downloadTo(ctx, *inFlight, a); },
           Lane::Transfer});
}

}  // namespace orv::cmd
