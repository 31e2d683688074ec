// Routes with their access level, body limit and transaction, on top of
// cpp-httplib. Every answer is JSON unless the endpoint writes its own; every
// failure is {"error": ...} with a status outside 200-299; no exception leaves
// an endpoint.
//
// The router keeps a table of every route it registers (method, pattern,
// settings). The screen that runs before the library reads a body uses it to
// apply each route's own body limit and byte-range rule, and the rights test
// walks it so no route ships without its row.
#pragma once
#include <httplib.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "http/call.hpp"
#include "http/guard.hpp"

namespace orv::http {

enum class Access {
  Public,   // no token needed (a valid one still identifies the caller)
  Member,   // any signed-in user; records of other organisations answer 404
  Manager,  // role "manager"
  Owner,    // the platform owner
};

const char* access_name(Access a);

struct Route {
  Access access = Access::Member;
  bool writes = false;          // runs in one write transaction
  bool own_tx = false;          // the endpoint opens its own transaction (after slow work such as hashing)
  size_t max_body = 64u << 10;  // a larger stated Content-Length answers 413 before the body is read
  bool token_in_query = false;  // also accept the token as ?t= (media, documents)
  bool byte_ranges = false;     // the endpoint answers Range requests itself; elsewhere Range is ignored
  bool hashes = false;          // checks or makes a password hash: takes a hashing slot before a connection
  // A browser page: accepts a form post (its fields become the body's texts)
  // and answers failures as a short HTML page instead of JSON.
  bool page = false;
};

using Handler = std::function<Json(Call&)>;

// One row of the route table.
struct RouteEntry {
  std::string method;
  std::string pattern;
  Route route;
  std::regex re;
};

class Router {
 public:
  Router(httplib::Server& server, Context& ctx);

  void get(const std::string& pattern, Route route, Handler handler);
  void post(const std::string& pattern, Route route, Handler handler);
  void put(const std::string& pattern, Route route, Handler handler);
  void patch(const std::string& pattern, Route route, Handler handler);
  void del(const std::string& pattern, Route route, Handler handler);

  // Every registered route, in registration order.
  const std::vector<RouteEntry>& routes() const { return routes_; }
  // The route a request would reach, or null.
  const RouteEntry* find(const std::string& method, const std::string& path) const;

  Context& context() { return ctx_; }
  // Tells `guard` when each request's head is in and when its answer is out.
  void set_guard(ConnectionGuard* guard) { guard_ = guard; }

 private:
  void add(const char* method, const std::string& pattern, Route route, Handler handler);
  httplib::Server::Handler wrap(Route route, Handler handler);
  void run(const Route& route, const Handler& handler, const httplib::Request& req, httplib::Response& res);
  httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res) const;
  httplib::Server::HandlerResponse check(const httplib::Request& req, httplib::Response& res) const;

  httplib::Server& server_;
  Context& ctx_;
  std::vector<RouteEntry> routes_;
  std::vector<std::string> host_names_;
  ConnectionGuard* guard_ = nullptr;
};

// Writes {"error": message, ...extra} with the status.
void write_error(httplib::Response& res, int status, const std::string& message, const Json& extra = Json::object());

// A record id in a path: letters, digits, "_" and "-".
inline constexpr const char* kId = "([A-Za-z0-9_-]{1,64})";

// Request limits the screen applies to every request.
inline constexpr size_t kMaxHeaderCount = 100;
inline constexpr size_t kMaxHeaderBytes = 32u << 10;
inline constexpr size_t kMaxRanges = 8;

}  // namespace orv::http
