/*
 * Builds complete HTML pages and writes them with headers that restrict what the browser may do
 * with them. write_page sets the status and headers, then page_html wraps the caller's markup in a
 * fixed layout and escapes just the title.
 */
#include "http/html.hpp"

namespace orv::http {

std::string html_escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  // One pass over the input means the ampersands written for entities are not escaped a second
  // time.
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
      // Both kinds of quote are replaced so that a value can also stand inside a quoted attribute.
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

// The body goes in unchanged, so values within it must be escaped before the call.
std::string page_html(const std::string& title, const std::string& body) {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
         html_escape(title) +
         "</title><style>"
         "body{font:15px/1.5 system-ui,sans-serif;background:#f6f4f1;color:#222;margin:0}"
         "main{max-width:420px;margin:64px auto;background:#fff;border-radius:12px;padding:28px 32px;"
         "box-shadow:0 2px 14px rgba(0,0,0,.08)}h1{font-size:21px;margin:0 0 12px}"
         "label{display:block;margin:12px 0 4px;font-size:13px;color:#555}"
         "input{width:100%;box-sizing:border-box;padding:9px 10px;border:1px solid #ccc;border-radius:8px;font:inherit}"
         "button{margin-top:16px;padding:9px "
         "18px;border:0;border-radius:8px;background:#c8553d;color:#fff;font:inherit;"
         "cursor:pointer}button.plain{background:#e8e4df;color:#333}.row{display:flex;gap:10px}"
         ".amount{font-size:30px;font-weight:600;margin:6px 0}.muted{color:#777;font-size:13px}"
         ".err{color:#b3261e}hr{border:0;border-top:1px solid #eee;margin:22px 0}"
         "</style></head><body><main>" +
         body + "</main></body></html>";
}

void write_page(httplib::Response& res, int status, const std::string& title, const std::string& body, bool own_media) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Frame-Options", "DENY");
  // Everything not listed is blocked, scripts included. Inline styles must stay allowed because
  // page_html puts its style sheet in the head, and forms may submit only to the service's own
  // origin.
  res.set_header(
      "Content-Security-Policy",
      std::string("default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'") +
          (own_media ? "; media-src 'self'; img-src 'self'" : ""));
  res.set_content(page_html(title, body), "text/html; charset=utf-8");
}

}  // namespace orv::http
