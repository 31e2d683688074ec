// Server-rendered pages (invites, password reset, checkout, receipts): every
// interpolated value goes through html_escape.
#pragma once
#include <httplib.h>

#include <string>

namespace orv::http {

std::string html_escape(const std::string& s);

// A complete page: `title` is escaped here, `body` is markup the caller built
// with html_escape.
std::string page_html(const std::string& title, const std::string& body);

// Writes the page with the status; pages are never cached and never framed.
// `own_media` lets the page show pictures and play media from the service's
// own origin (the shared-clip page); other pages load nothing.
void write_page(httplib::Response& res, int status, const std::string& title, const std::string& body,
                bool own_media = false);

}  // namespace orv::http
