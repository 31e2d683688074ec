// HTTP GET with libcurl for downloads and image fetches: the body goes to a
// caller's sink only once the status is known to be 2xx, and every error
// text is free of the URL's query (media URLs carry the sign-in token there).
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace orv::net {

struct FetchLimits {
  long connectSeconds = 0;  // 0: the client's default
  long totalSeconds = 0;    // 0: no limit
  // Set from another thread to end the transfer at libcurl's next progress
  // call (the app is closing); the fetch then fails with "cancelled".
  const std::atomic<bool>* cancel = nullptr;
};

// Receives body bytes; answers false (and sets its own error text) to stop.
using Sink = std::function<bool(const char* data, size_t size, std::string& error)>;

// GET `url` with no extra headers; redirects are not followed. A status
// outside 200-299 fails with "<statusFailure> (<code> <reason>)", for
// example "download failed (404 Not Found)"; a transport failure with its
// text (query removed), a sink failure with the sink's text.
Status fetch(const std::string& url, const FetchLimits& limits, const Sink& sink, std::string_view statusFailure);

// The standard reason phrase of an HTTP status ("" when unknown).
std::string_view reasonPhrase(long status);

// Removes every occurrence of `url`'s query from `text` (and any "t=" value),
// so an error text can be shown or logged.
std::string redactQuery(std::string text, std::string_view url);

// Success when `url` is an http(s) URL on exactly `serverOrigin` (scheme,
// host and port, after numeric and short address forms are normalised:
// 127.1, 2130706433 and 0x7f.1 are 127.0.0.1); else the refusal text, which
// never quotes the URL. A loopback URL is therefore fetched only when the
// server itself is that loopback origin, never another local service.
Status allowUrl(std::string_view url, std::string_view serverOrigin);

}  // namespace orv::net
