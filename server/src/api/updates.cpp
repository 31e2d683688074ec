// GET /api/appver, the updater endpoint and the installer download page.
#include "api/areas.hpp"

namespace orv::api {

namespace {

std::string html_escape(const std::string& s) {
  std::string out;
  for (char ch : s) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

}  // namespace

void add_updates(http::Router& r) {
  using http::Access;
  r.get("/api/appver", {.access = Access::Public}, [](http::Call& c) -> Json {
    return {{"latest", c.ctx.config.latest}};
  });

  // The updater asks with its target, architecture and version; this service
  // publishes no signed builds, so the answer is always "no update".
  r.get(R"(/api/update/([A-Za-z0-9_.-]{1,40})/([A-Za-z0-9_.-]{1,40})/([A-Za-z0-9_.-]{1,40}))",
        {.access = Access::Public}, [](http::Call& c) -> Json {
          c.res.status = 204;
          c.answered = true;
          return nullptr;
        });

  r.get("/download", {.access = Access::Public}, [](http::Call& c) -> Json {
    std::string v = html_escape(c.ctx.config.latest);
    c.res.set_content(
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Download Orvane</title>"
        "<style>body{font:15px/1.5 system-ui,sans-serif;background:#121316;color:#e8e8ea;display:grid;"
        "place-items:center;min-height:100vh;margin:0}main{max-width:430px;padding:32px}h1{font-size:22px}"
        "p{color:#a9abb3}</style></head><body><main><h1>Download Orvane</h1>"
        "<p>The newest version is " +
            v +
            ".</p>"
            "<p>This is a local test service: it publishes no installer. Build the desktop app from its "
            "source and start it again.</p></main></body></html>",
        "text/html; charset=utf-8");
    c.answered = true;
    return nullptr;
  });
}

}  // namespace orv::api
