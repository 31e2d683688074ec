/*
 * Runs one blocking GET through libcurl, whose callbacks share a Transfer record on fetch's stack.
 * Header lines leave the status and reason there, body chunks go on to the sink, and the progress
 * call turns a raised cancel flag into an abort. Once the transfer ends, fetch reads the record to
 * pick a single error text. allowUrl compares origins on its own; fetch does not call it, so that
 * check rests with the caller.
 */
#include "net/http_fetch.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>

namespace orv::net {
namespace {

void globalInit() {
  static std::once_flag once;
  // libcurl's global setup has to come before its other calls, and call_once makes simultaneous
  // first fetches wait until it is done.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one transfer, which the callbacks reach through their user pointer, so it must live
// until curl_easy_perform returns. The two flags keep the reason for an abort, which curl's result
// code alone would not give.
struct Transfer {
  CURL* curl = nullptr;
  const Sink* sink = nullptr;
  long status = 0;
  std::string reason;
  bool sinkFailed = false;
  std::string sinkError;
  const std::atomic<bool>* cancel = nullptr;
  bool cancelled = false;
};

// Called often while data flows and about once a second while it waits.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // Relaxed order is enough because only the flag itself is read, with no other data published
  // through it. A null pointer means this transfer cannot be cancelled.
  if (t->cancel && t->cancel->load(std::memory_order_relaxed)) {
    t->cancelled = true;
    return 1;  // aborts the transfer
  }
  return 0;
}

bool is2xx(long s) { return s >= 200 && s <= 299; }

// Status lines ("HTTP/1.1 404 Not Found") give the reason phrase; every new
// status line (after a 100 Continue, say) replaces the last.
size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    size_t sp = line.find(' ');
    t->reason.clear();
    t->status = 0;
    if (sp != std::string_view::npos) {
      std::string_view rest = line.substr(sp + 1);
      size_t i = 0;
      // Builds the code digit by digit: "404 Not Found" gives 4, 40, then 404, and leaves " Not
      // Found" to be trimmed into the reason.
      while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) {
        t->status = t->status * 10 + (rest[i] - '0');
        ++i;
      }
      rest.remove_prefix(i);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n' || rest.back() == ' ')) rest.remove_suffix(1);
      t->reason = rest;
    }
  }
  // Claims the whole line as handled; any other count would make curl abort the transfer.
  return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // A count of 0 for a non-empty chunk ends the transfer with a write error. The caller still sees
  // the HTTP status, because fetch looks at that before curl's result.
  if (!is2xx(status)) return 0;  // not wanted: stop reading an error body
  if (!(*t->sink)(data, size * n, t->sinkError)) {
    // Marks the stop as the sink's own, so fetch returns sinkError instead of curl's write error.
    t->sinkFailed = true;
    return 0;
  }
  return size * n;
}

// One spelling per address: IPv4 in any numeric form the resolver accepts
// (127.1, 2130706433, 0x7f.0.0.1) becomes dotted quad, IPv6 its shortest form.
std::string canonicalHost(const std::string& host) {
  char buf[INET6_ADDRSTRLEN];
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr a6{};
    // inet_pton takes the address without brackets, so they are removed here and put back
    // afterwards: [0:0:0:0:0:0:0:1] becomes [::1].
    std::string inner = host.substr(1, host.size() - 2);
    if (inet_pton(AF_INET6, inner.c_str(), &a6) == 1 && inet_ntop(AF_INET6, &a6, buf, sizeof buf)) {
      return "[" + std::string(buf) + "]";
    }
    return host;
  }
  in_addr a4{};
  if (!host.empty() && std::isdigit(static_cast<unsigned char>(host.front())) && inet_aton(host.c_str(), &a4) != 0 &&
      inet_ntop(AF_INET, &a4, buf, sizeof buf)) {
    return buf;
  }
  return host;
}

struct UrlParts {
  std::string scheme, host, port;
};

// Splits a URL into the three parts that make an origin, in a form that can be compared as plain
// strings. Nothing is returned when the text does not parse or one of the parts cannot be read.
std::optional<UrlParts> parts(std::string_view text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return std::nullopt;
  std::string s(text);
  if (curl_url_set(u.get(), CURLUPART_URL, s.c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlParts p;
  auto get = [&](CURLUPart part, std::string& out, unsigned flags) {
    char* v = nullptr;
    if (curl_url_get(u.get(), part, &v, flags) != CURLUE_OK) return false;
    out = v;
    // curl allocates the string it hands out, so it is copied first and then released with
    // curl_free.
    curl_free(v);
    return true;
  };
  if (!get(CURLUPART_SCHEME, p.scheme, 0) || !get(CURLUPART_HOST, p.host, 0) ||
      !get(CURLUPART_PORT, p.port, CURLU_DEFAULT_PORT)) {
    return std::nullopt;
  }
  auto lower = [](std::string& v) {
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
  };
  // Scheme and host are case-insensitive, so both are lowered before anything compares them.
  lower(p.scheme);
  lower(p.host);
  p.host = canonicalHost(p.host);
  return p;
}

std::string statusText(long status, const std::string& reason) {
  // HTTP/2 sends no reason phrase; the standard one stands in.
  std::string r = reason.empty() ? std::string(reasonPhrase(status)) : reason;
  std::string out = std::to_string(status);
  // The space is added only with a phrase: 404 without a reason gives "404 Not Found", while 418,
  // which has no entry in the table, gives just "418".
  if (!r.empty()) out += " " + r;
  return out;
}

}  // namespace

std::string_view reasonPhrase(long status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 413:
      return "Payload Too Large";
    case 416:
      return "Range Not Satisfiable";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

std::string redactQuery(std::string text, std::string_view url) {
  size_t q = url.find('?');
  if (q != std::string_view::npos) {
    std::string_view query = url.substr(q + 1);
    // Drops the fragment: "a=1#top" leaves "a=1". Without a '#', find returns npos and the whole
    // query stays.
    query = query.substr(0, query.find('#'));
    if (!query.empty()) {
      for (size_t at = text.find(query); at != std::string::npos; at = text.find(query, at)) {
        text.replace(at, query.size(), "…");
      }
    }
  }
  // Works on the text alone, whatever url holds: "?t=abc&x=1" becomes "?t=…&x=1". Being static,
  // the pattern is compiled once.
  static const std::regex token(R"(([?&]t=)[^&#\s]*)");
  return std::regex_replace(text, token, "$1…");
}

Status allowUrl(std::string_view url, std::string_view serverOrigin) {
  auto u = parts(url);
  // An address that does not parse gets the same refusal as a foreign scheme. The lines below
  // dereference u and rely on this return.
  if (!u || (u->scheme != "http" && u->scheme != "https")) return fail("only http and https addresses can be fetched");
  // If the server origin itself does not parse, nothing can match it and the URL is refused.
  if (auto s = parts(serverOrigin)) {
    if (s->scheme == u->scheme && s->host == u->host && s->port == u->port) return Status::success();
  }
  return fail("only files from the app's server can be fetched (not from " + u->scheme + "://" + u->host + ")");
}

Status fetch(const std::string& url, const FetchLimits& limits, const Sink& sink, std::string_view statusFailure) {
  globalInit();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("could not start an HTTP client");
  Transfer t;
  t.curl = curl.get();
  t.sink = &sink;
  t.cancel = limits.cancel;
  // Starts empty so that the end of fetch can tell whether curl wrote a detailed message.
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for timeouts
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // Progress calls are off by default; without this line onProgress would not run and the cancel
  // flag would go unnoticed.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024L);
  if (limits.connectSeconds > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
  if (limits.totalSeconds > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.totalSeconds);

  CURLcode rc = curl_easy_perform(c);
  // The order of these checks matters: a cancel, an unwanted status and a failing sink can each
  // leave an error in rc too, so the specific causes come before curl's general one.
  if (t.cancelled) return fail("cancelled");
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status == 0) status = t.status;
  if (status != 0 && !is2xx(status)) {
    // The parsed reason is used only if it came with the same code that curl reports; otherwise
    // statusText falls back to the standard phrase.
    return fail(std::string(statusFailure) + " (" + statusText(status, t.status == status ? t.reason : "") + ")");
  }
  if (t.sinkFailed) return fail(t.sinkError);
  // curl may leave errbuf empty, in which case the general text for rc is used. Either text can
  // quote the address, hence the redaction.
  if (rc != CURLE_OK) return fail(redactQuery(errbuf[0] ? errbuf : curl_easy_strerror(rc), url));
  return Status::success();
}

}  // namespace orv::net
