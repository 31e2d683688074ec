// HTTP GET with libcurl for downloads and image fetches: the body goes to a
// caller's sink only once the status is known to be 2xx, and every error
// text is free of the URL's query (media URLs carry the sign-in token there).
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orv::net {

struct FetchLimits {
  long connectSeconds = 0;  // 0: the client's default
  long totalSeconds = 0;    // 0: no limit
};

struct FetchResult {
  bool ok = false;
  long status = 0;      // HTTP status when one arrived, else 0
  std::string reason;   // its reason phrase ("Not Found")
  std::string error;    // transport or sink failure text when !ok and status is 2xx or 0
  bool badStatus() const { return status != 0 && (status < 200 || status > 299); }
};

// Receives body bytes; answers false (and sets its own error text) to stop.
using Sink = std::function<bool(const char* data, size_t size, std::string& error)>;

// GET `url` with no extra headers; redirects are not followed.
FetchResult fetch(const std::string& url, const FetchLimits& limits, const Sink& sink);

// The standard reason phrase of an HTTP status ("" when unknown).
std::string_view reasonPhrase(long status);

// "<code> <reason>" for a failure text, e.g. "404 Not Found".
std::string statusText(const FetchResult& r);

// Removes every occurrence of `url`'s query from `text` (and any "t=" value),
// so an error text can be shown or logged.
std::string redactQuery(std::string text, std::string_view url);

// Nothing when `url` is an http(s) URL on `serverOrigin` or on a loopback
// host; else the refusal text (which never quotes the URL).
std::optional<std::string> refuseUrl(std::string_view url, std::string_view serverOrigin);

}  // namespace orv::net
