// download_to: fetches a file from the app's server into a chosen folder.
// view_report: fetches one of the server's report documents into the app's
// cache folder and opens it with the system's viewer, so the session token in
// its address stays between the app and the server.
// Background work. One download per target path at a time: a second one to
// a path already in flight is refused, since both would end by renaming over
// the same file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

#include <filesystem>
#include <mutex>
#include <regex>
#include <set>

#include "commands/beneath.h"
#include "commands/host_context.h"
#include "commands/path_rules.h"
#include "net/download.h"

namespace orv::cmd {
namespace {

constexpr long kConnectSeconds = 20;
constexpr long kTotalSeconds = 600;

// The set of target paths being written, shared by both commands and guarded by a mutex. claim
// returns false when the path is already in the set.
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

// Holds a path in the set for the length of a scope, so each return after it frees the path. A
// refused claim releases nothing; otherwise the second request would free the path while the first
// is still downloading.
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
  // Must stay declared after set_ and path_: members are initialised in declaration order, and its
  // initialiser uses both.
  bool held_;
};

// Checks the address and the path before anything is opened, then claims the target and downloads.
// Success answers null.
Outcome downloadTo(const HostContext& ctx, InFlight& inFlight, const Json& a) {
  std::string url = a["url"];
  if (auto allowed = net::allowUrl(url, ctx.serverOrigin); !allowed.ok) return allowed.failure();
  if (!ctx.roots) return fail("no folder has been chosen in the app");
  auto target = allowPath(*ctx.roots, a["path"].get<std::string>(), LastPart::Keep);
  if (!target.ok) return target.failure();
  // The target's folder must already exist, because openParentBeneath opens it and does not create
  // it.
  auto dir = openParentBeneath(target.value);
  if (!dir.ok) return dir.failure();

  const std::string full = target.value.full().string();
  Claim claim(inFlight, full);
  if (!claim.held()) return fail("\"" + full + "\" is already being downloaded");
  net::FetchLimits limits{kConnectSeconds, kTotalSeconds, ctx.cancel};
  // Passes the open folder and a bare file name, so the full path is not resolved a second time
  // after the checks.
  auto done = net::downloadFile(url, dir.value.get(), target.value.relative.filename().string(), limits);
  if (!done.ok) return done.failure();
  return Outcome::of(nullptr);
}

// Owns one descriptor and cannot be copied, so it is closed exactly once; a negative value from a
// failed open is left alone.
class DirFd {
 public:
  explicit DirFd(int fd) : fd_(fd) {}
  ~DirFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Checks name and address, prepares the cache folder, downloads into it and then opens the result.
// Answers the full path of the saved file.
Outcome viewReport(const HostContext& ctx, InFlight& inFlight, const Json& a) {
  std::string url = a["url"];
  std::string name = a["name"];
  // regex_match must fit the whole name, so a "/" or ".." cannot get through and the file lands
  // directly in reportsDir. Being static, the pattern is compiled once.
  static const std::regex kName("orvane-(usage|organization|platform)-[0-9]{4}-[0-9]{2}-[0-9]{2}\\.pdf");
  if (!std::regex_match(name, kName)) return fail("not a report file name");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  if (url.rfind(ctx.serverOrigin + "/api/reports/", 0) != 0) return fail("only the server's reports open here");
  if (auto allowed = net::allowUrl(url, ctx.serverOrigin); !allowed.ok) return allowed.failure();
  if (ctx.reportsDir.empty() || !ctx.openDocument) return fail("reports cannot be opened here");
  std::error_code ec;
  std::filesystem::create_directories(ctx.reportsDir, ec);
  if (ec) return fail("cannot make the reports folder: " + ec.message());
  // Runs on each call, so owner-only access is also requested for a folder that already existed.
  std::filesystem::permissions(ctx.reportsDir, std::filesystem::perms::owner_all, ec);
  // O_NOFOLLOW makes the open fail when the last part of the folder's path is a symbolic link.
  DirFd dir(::open(ctx.reportsDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (dir.get() < 0) return fail("cannot open the reports folder");
  const std::filesystem::path full = ctx.reportsDir / name;
  // Uses the same set as downloadTo, so the two commands also exclude each other on an equal path.
  Claim claim(inFlight, full.string());
  if (!claim.held()) return fail("that report is already being fetched");
  net::FetchLimits limits{kConnectSeconds, kTotalSeconds, ctx.cancel};
  auto done = net::downloadFile(url, dir.get(), name, limits);
  if (!done.ok) return done.failure();
  // Reached only after a complete download; the claim is still held during this call and ends on
  // return.
  ctx.openDocument(full);
  return Outcome::of(full.string());
}

}  // namespace

void registerDownloadCommands(Registry& reg, HostContext& ctx) {
  // Both handlers share ownership of this one set, so it lives as long as either of them is
  // registered.
  auto inFlight = std::make_shared<InFlight>();
  reg.add({"download_to",
           {{"url", ArgType::Text}, {"path", ArgType::Text}},
           Kind::Background,
           [&ctx, inFlight](const Json& a) { return downloadTo(ctx, *inFlight, a); },
           Lane::Transfer});
  reg.add({"view_report",
           {{"url", ArgType::Text}, {"name", ArgType::Text}},
           Kind::Background,
           [&ctx, inFlight](const Json& a) { return viewReport(ctx, *inFlight, a); },
           Lane::Transfer});
}

}  // namespace orv::cmd
