// GET /api/appver, the updater endpoint, the published bundles and the
// download page.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "api/areas.hpp"
#include "http/html.hpp"
#include "release/release.h"
#include "updates/builds.hpp"

namespace orv::api {

namespace {

// The origin bundle URLs are given under: the configured public origin, else
// the origin the caller reached (its Host header has passed the host check).
std::string public_origin(http::Call& c) {
  if (!c.ctx.config.public_origin.empty()) return c.ctx.config.public_origin;
  return "http://" + c.req.get_header_value("Host");
}

struct OpenBundle {
  explicit OpenBundle(int f) : fd(f) {}
  ~OpenBundle() { ::close(fd); }
  OpenBundle(const OpenBundle&) = delete;
  OpenBundle& operator=(const OpenBundle&) = delete;
  int fd;
  std::unique_ptr<char[]> buf;
};

constexpr size_t kChunk = 1u << 20;

// GET /updates/{file}: a published bundle, streamed from its file. The
// database is only asked whether the name is published; the body is read
// after the endpoint (and its connection lease) is done.
Json serve_bundle(http::Call& c) {
  const std::string name = c.arg(1);
  auto q = c.db.query("SELECT size FROM published_builds WHERE file = ?", name);
  if (!q.step()) not_found();
  auto path = updates::bundle_dir(c.ctx.config.data_dir) / name;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) not_found();
  auto file = std::make_shared<OpenBundle>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) not_found();
  c.res.set_header("Cache-Control", "no-cache");
  c.res.set_header("X-Content-Type-Options", "nosniff");
  c.answered = true;
  c.res.set_content_provider(static_cast<size_t>(st.st_size), "application/octet-stream",
                             [file](size_t offset, size_t length, httplib::DataSink& sink) {
                               if (!file->buf) file->buf = std::make_unique_for_overwrite<char[]>(kChunk);
                               ssize_t n = ::pread(file->fd, file->buf.get(), std::min(length, kChunk),
                                                   static_cast<off_t>(offset));
                               if (n <= 0) return false;
                               return sink.write(file->buf.get(), static_cast<size_t>(n));
                             });
  return nullptr;
}

}  // namespace

void add_updates(http::Router& r) {
  using http::Access;
  r.get("/api/appver", {.access = Access::Public}, [](http::Call& c) -> Json {
    return {{"latest", c.ctx.config.latest}};
  });

  // The updater asks with its target, architecture and version: the newest
  // published build for them that is newer, else 204 (also for a target or
  // architecture nothing was published for).
  r.get(R"(/api/update/([A-Za-z0-9_.-]{1,40})/([A-Za-z0-9_.-]{1,40})/([A-Za-z0-9_.-]{1,40}))",
        {.access = Access::Public}, [](http::Call& c) -> Json {
          std::string current = c.arg(3);
          if (!release::isVersion(current)) bad_request("The version is not of the form 1.2.3");
          auto b = updates::newest_after(c.db, c.arg(1), c.arg(2), current);
          if (!b) {
            c.res.status = 204;
            c.answered = true;
            return nullptr;
          }
          c.res.set_header("Cache-Control", "no-store");
          return {{"version", b->version}, {"pub_date", b->published},
                  {"notes", b->notes},     {"url", public_origin(c) + "/updates/" + b->file},
                  {"size", b->size},       {"signature", b->signature},
                  {"key_id", b->key_id}};
        });

  r.get("/updates/([A-Za-z0-9_-][A-Za-z0-9_.-]{0,127})", {.access = Access::Public}, serve_bundle);

  r.get("/download", {.access = Access::Public}, [](http::Call& c) -> Json {
    std::string v = http::html_escape(c.ctx.config.latest);
    auto builds = updates::newest_per_platform(c.db);
    std::string offer;
    if (builds.empty()) {
      offer = "<p>No build has been published yet. Build the desktop app from its source and start it again.</p>";
    } else {
      offer = "<ul>";
      for (const auto& b : builds) {
        std::string href = http::html_escape("/updates/" + b.file);
        offer += "<li><a href=\"" + href + "\">Orvane " + http::html_escape(b.version) + " for " +
                 http::html_escape(b.target) + " (" + http::html_escape(b.arch) + ")</a> — " +
                 std::to_string((b.size + 1023) / 1024) + " KB</li>";
      }
      offer += "</ul>";
    }
    c.res.set_content(
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Download Orvane</title>"
        "<style>body{font:15px/1.5 system-ui,sans-serif;background:#121316;color:#e8e8ea;display:grid;"
        "place-items:center;min-height:100vh;margin:0}main{max-width:430px;padding:32px}h1{font-size:22px}"
        "p{color:#a9abb3}a{color:#f5b84a}</style></head><body><main><h1>Download Orvane</h1>"
        "<p>The newest version is " +
            v + ".</p>" + offer + "</main></body></html>",
        "text/html; charset=utf-8");
    c.answered = true;
    return nullptr;
  });
}

}  // namespace orv::api
