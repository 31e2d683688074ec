#include "http/router.hpp"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>

#include "auth/passwords.hpp"
#include "http/connections.hpp"
#include "http/cors.hpp"
#include "http/html.hpp"

namespace orv::http {

namespace {

const char* default_message(int status) {
  switch (status) {
    case 400:
      return "Bad request";
    case 401:
      return "Sign in first";
    case 403:
      return "Not allowed";
    case 404:
      return "Not found";
    case 405:
      return "Method not allowed";
    case 408:
      return "The request took too long";
    case 413:
      return "The request body is too large";
    case 414:
      return "The address is too long";
    case 411:
      return "Send the request body with a Content-Length";
    case 415:
      return "Send the request body as application/json";
    case 416:
      return "That range is not available";
    case 421:
      return "This service does not answer to that host name";
    case 429:
      return "Too many requests — slow down";
    case 431:
      return "The request headers are too large";
    case 503:
      return "The service is busy — try again";
    default:
      return status >= 500 ? "Internal error" : "Request refused";
  }
}

std::string bearer_token(const httplib::Request& req) {
  std::string h = req.get_header_value("Authorization");
  if (h.size() > 7 && (h.compare(0, 7, "Bearer ") == 0 || h.compare(0, 7, "bearer ") == 0)) return h.substr(7);
  return {};
}

bool has_body(const std::string& method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The media type of a Content-Type value, without parameters, in lower case.
std::string media_type(const std::string& value) {
  std::string type = value.substr(0, value.find(';'));
  auto b = type.find_first_not_of(" \t");
  auto e = type.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : lower(type.substr(b, e - b + 1));
}

std::optional<size_t> content_length(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return size_t{0};
  std::string text = req.get_header_value("Content-Length");
  size_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

}  // namespace

void write_error(httplib::Response& res, int status, const std::string& message, const Json& extra) {
  Json body = Json::object();
  body["error"] = message;
  for (auto it = extra.begin(); it != extra.end(); ++it) body[it.key()] = it.value();
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

const char* access_name(Access a) {
  switch (a) {
    case Access::Public:
      return "public";
    case Access::Member:
      return "member";
    case Access::Manager:
      return "manager";
    case Access::Owner:
      return "owner";
  }
  return "?";
}

Router::Router(httplib::Server& server, Context& ctx)
    : server_(server), ctx_(ctx), host_names_(http::host_names(ctx.config.host, ctx.config.host_names)) {
  server_.set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return screen(req, res); });
  // A client that asks before sending its body hears the screen's refusal
  // instead of "continue".
  server_.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
    return check(req, res) == httplib::Server::HandlerResponse::Handled ? res.status : 100;
  });
  // Runs once an answer has been written.
  server_.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    if (guard_) guard_->end(req.remote_addr, req.remote_port);
    if (res.get_header_value("Connection") == "close") stop_reading(req.remote_addr, req.remote_port, req.local_port);
  });
  // Every answer, errors and pre-flights included, carries the CORS headers
  // for an allowed origin.
  server_.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    std::string origin = req.get_header_value("Origin");
    if (allowed_origin(origin)) {
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Vary", "Origin");
    }
    if (req.path.rfind("/api/", 0) == 0 && !res.has_header("Cache-Control"))
      res.set_header("Cache-Control", "no-store");
  });
  // Failures cpp-httplib produces itself (unknown path, body over the
  // transport limit, bad request line) get the JSON error body too.
  server_.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    write_error(res, res.status, default_message(res.status));
    return httplib::Server::HandlerResponse::Handled;
  }));
  server_.set_exception_handler([](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
    write_error(res, 500, "Internal error");
  });
}

void Router::get(const std::string& p, Route r, Handler h) { add("GET", p, r, std::move(h)); }
void Router::post(const std::string& p, Route r, Handler h) { add("POST", p, r, std::move(h)); }
void Router::put(const std::string& p, Route r, Handler h) { add("PUT", p, r, std::move(h)); }
void Router::patch(const std::string& p, Route r, Handler h) { add("PATCH", p, r, std::move(h)); }
void Router::del(const std::string& p, Route r, Handler h) { add("DELETE", p, r, std::move(h)); }

void Router::add(const char* method, const std::string& pattern, Route route, Handler handler) {
  routes_.push_back({method, pattern, route, std::regex(pattern)});
  auto h = wrap(route, std::move(handler));
  std::string m = method;
  if (m == "GET") server_.Get(pattern, std::move(h));
  else if (m == "POST") server_.Post(pattern, std::move(h));
  else if (m == "PUT") server_.Put(pattern, std::move(h));
  else if (m == "PATCH") server_.Patch(pattern, std::move(h));
  else server_.Delete(pattern, std::move(h));
}

const RouteEntry* Router::find(const std::string& method, const std::string& path) const {
  std::string m = method == "HEAD" ? "GET" : method;
  for (const auto& e : routes_)
    if (e.method == m && std::regex_match(path, e.re)) return &e;
  return nullptr;
}

// Runs once the request line and headers are in, before any body is read.
// Refusals close the connection: an unread body must not be taken for the
// next request.
httplib::Server::HandlerResponse Router::screen(const httplib::Request& req, httplib::Response& res) const {
  if (guard_) guard_->begin(req.remote_addr, req.remote_port);
  return check(req, res);
}

httplib::Server::HandlerResponse Router::check(const httplib::Request& req, httplib::Response& res) const {
  using HR = httplib::Server::HandlerResponse;
  auto refuse = [&](int status, const std::string& message) {
    write_error(res, status, message);
    // The library keeps a connection open unless the request asked to close
    // it; this one's unread rest must never be taken for a next request. The
    // logger, which runs once the answer is written, ends it.
    res.set_header("Connection", "close");
    return HR::Handled;
  };

  if (req.headers.size() > kMaxHeaderCount) return refuse(431, "Too many request headers");
  size_t header_bytes = 0;
  for (const auto& [name, value] : req.headers) header_bytes += name.size() + value.size() + 4;
  if (header_bytes > kMaxHeaderBytes) return refuse(431, default_message(431));

  // A page elsewhere can point a name it controls at this machine, or post to
  // the service from its own origin: both are refused before anything runs.
  if (!allowed_host(req.get_header_value("Host"), host_names_)) return refuse(421, default_message(421));
  // The service's own pages (invites, reset, checkout) post back to it from
  // its public origin.
  if (req.has_header("Origin") && !allowed_origin(req.get_header_value("Origin")) &&
      req.get_header_value("Origin") != ctx_.origin)
    return refuse(403, "Requests from that origin are not allowed");

  if (req.method == "OPTIONS") {
    res.status = 204;
    if (req.has_header("Origin")) {
      res.set_header("Access-Control-Allow-Methods", kAllowedMethods);
      res.set_header("Access-Control-Allow-Headers", kAllowedHeaders);
      res.set_header("Access-Control-Max-Age", "600");
    }
    return HR::Handled;
  }

  // The client sends plain JSON bodies with a stated length; anything else
  // would be unpacked or read without a bound before a route could refuse it.
  if (req.has_header("Transfer-Encoding")) return refuse(411, default_message(411));
  if (req.has_header("Content-Encoding") && lower(req.get_header_value("Content-Encoding")) != "identity")
    return refuse(415, "Compressed request bodies are not accepted");
  auto length = content_length(req);
  if (!length) return refuse(400, "The Content-Length is not a number");
  // The route is looked up only when its settings matter: most requests have
  // neither a body nor a Range, and the library matches them again anyway.
  const RouteEntry* entry = nullptr;
  if (*length > 0) {
    entry = find(req.method, req.path);
    size_t limit = entry ? entry->route.max_body : Route{}.max_body;
    if (*length > limit) return refuse(413, default_message(413));
    std::string type = media_type(req.get_header_value("Content-Type"));
    bool form = entry && entry->route.page && type == "application/x-www-form-urlencoded";
    if (type != "application/json" && !form) return refuse(415, default_message(415));
  }

  // Byte ranges belong to files: a JSON answer is always whole.
  if (!req.ranges.empty()) {
    if (!entry) entry = find(req.method, req.path);
    bool keeps = entry && entry->route.byte_ranges;
    if (keeps && req.ranges.size() > kMaxRanges)
      return refuse(416, "Ask for at most " + std::to_string(kMaxRanges) + " ranges at once");
    // The library parses Range before any hook and hands hooks a const view
    // of its own (mutable) request; clearing the parsed ranges is the only
    // way to have it send the whole answer.
    if (!keeps) const_cast<httplib::Request&>(req).ranges.clear();
  }
  return HR::Unhandled;
}

httplib::Server::Handler Router::wrap(Route route, Handler handler) {
  return [this, route, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    try {
      run(route, handler, req, res);
    } catch (const ApiError& e) {
      if (route.page) write_page(res, e.status(), "Orvane", "<p>" + html_escape(e.what()) + "</p>");
      else write_error(res, e.status(), e.what(), e.extra());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "orvane-server: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(), e.what());
      write_error(res, 500, "Internal error");
    } catch (...) {
      write_error(res, 500, "Internal error");
    }
  };
}

void Router::run(const Route& route, const Handler& handler, const httplib::Request& req, httplib::Response& res) {
  if (req.body.size() > route.max_body) fail(413, "The request body is too large");

  // A password check waits for its hashing slot before it holds a database
  // connection, so queued sign-ins never starve other requests of connections.
  std::optional<HashingSlot> slot;
  if (route.hashes) slot.emplace();
  auto lease = ctx_.db.acquire();
  Call call(ctx_, req, res, *lease);

  std::string token = bearer_token(req);
  if (token.empty() && route.token_in_query) token = req.get_param_value("t");
  if (!token.empty()) call.who = find_session(*lease, token, call.now());
  if (route.access != Access::Public) {
    if (!call.who) fail(401, token.empty() ? "Sign in first" : "Your session has ended — sign in again");
    if (route.access == Access::Manager && !call.who->manager()) fail(403, "Only managers can do that");
    if (route.access == Access::Owner && !call.who->is_master) fail(403, "Only the platform owner can do that");
  }

  if (route.page && media_type(req.get_header_value("Content-Type")) == "application/x-www-form-urlencoded") {
    // A form post: each field becomes a text of the body (the last of a
    // repeated name wins); the address's query never mixes in.
    httplib::Params form;
    httplib::detail::parse_query_text(req.body, form);
    for (const auto& [name, value] : form) call.body[name] = value;
  } else if (has_body(req.method) && !req.body.empty()) {
    call.body = Json::parse(req.body, nullptr, false);
    if (call.body.is_discarded()) bad_request("The request body is not valid JSON");
    if (!call.body.is_object()) bad_request("The request body must be a JSON object");
  }

  Json answer;
  if (route.own_tx) {
    answer = handler(call);
  } else {
    db::Transaction tx(*lease, route.writes ? db::Transaction::Kind::Write : db::Transaction::Kind::Read);
    answer = handler(call);
    tx.commit();
  }
  call.deliver();

  if (!call.answered) {
    res.status = call.status;
    res.set_content(answer.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
  }
}

}  // namespace orv::http
